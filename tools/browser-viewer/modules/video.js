// Shows the host's H.264 pictures on a canvas through WebCodecs: the parameter sets of the last
// `parameters` message go in front of every key frame (the decoder takes Annex B), delta frames
// wait for a key frame, and a decoder error asks the host for a new one.
import { concat, readU64 } from './bytes.js';

// The NAL units of an Annex B byte stream, without their start codes.
function* nalUnits(stream) {
  const starts = [];
  for (let at = 0; at + 2 < stream.length; ++at) {
    if (stream[at] === 0 && stream[at + 1] === 0 && stream[at + 2] === 1) {
      starts.push(at + 3);
      at += 2;
    }
  }
  for (let index = 0; index < starts.length; ++index) {
    let end = index + 1 < starts.length ? starts[index + 1] - 3 : stream.length;
    while (end > starts[index] && stream[end - 1] === 0) --end;
    yield stream.subarray(starts[index], end);
  }
}

const nalType = (unit) => unit[0] & 0x1f;
const hex2 = (byte) => byte.toString(16).padStart(2, '0');

// "avc1.PPCCLL" from the sequence parameter set (profile, constraint flags, level); null without one.
export function codecOf(parameterSets) {
  for (const unit of nalUnits(parameterSets))
    if (nalType(unit) === 7 && unit.length >= 4) return `avc1.${hex2(unit[1])}${hex2(unit[2])}${hex2(unit[3])}`;
  return null;
}

export function isKeyFrame(accessUnit) {
  for (const unit of nalUnits(accessUnit)) if (nalType(unit) === 5) return true;
  return false;
}

export class VideoPlayer {
  #canvas;
  #context;
  #events;
  #decoder = null;
  #codec = null;
  #parameterSets = null;
  #waitForKey = true;
  #carriers = new Map(); // time stamp -> carrier of the frames being decoded

  // events: onPicture(carrier), onUnsupported(codec), onNeedKeyFrame(), onResized() when the
  // pictures come at another size, onUndecoded(type, payload, carrier) for what arrives while this
  // browser cannot decode it.
  constructor(canvas, events) {
    this.#canvas = canvas;
    this.#context = canvas.getContext('2d');
    this.#events = events;
  }

  async parameters(payload) {
    this.#parameterSets = payload;
    const codec = codecOf(payload);
    if (!codec || codec === this.#codec) return;
    this.#codec = codec;
    const config = { codec, optimizeForLatency: true };
    const supported = typeof VideoDecoder === 'function' && (await VideoDecoder.isConfigSupported(config)).supported;
    if (!supported) {
      this.#decoder = null;
      this.#events.onUnsupported(codec);
      this.#events.onUndecoded?.('parameters', payload, null);
      return;
    }
    this.#makeDecoder(config);
  }

  frame(payload, carrier) {
    if (payload.length <= 8) return;
    const timestamp = Number(readU64(payload, 0));
    const accessUnit = payload.subarray(8);
    if (!this.#decoder) {
      if (this.#codec) this.#events.onUndecoded?.('frame', payload, carrier);
      return;
    }
    const key = isKeyFrame(accessUnit);
    if (!key && this.#waitForKey) return;
    this.#waitForKey = false;
    this.#carriers.set(timestamp, carrier);
    try {
      this.#decoder.decode(new EncodedVideoChunk({
        type: key ? 'key' : 'delta',
        timestamp,
        data: key ? concat(this.#parameterSets, accessUnit) : accessUnit,
      }));
    } catch {
      this.#restart({ codec: this.#codec, optimizeForLatency: true });
    }
  }

  close() {
    if (this.#decoder?.state !== 'closed') this.#decoder?.close();
    this.#decoder = null;
  }

  #show(picture) {
    if (this.#canvas.width !== picture.displayWidth || this.#canvas.height !== picture.displayHeight) {
      this.#canvas.width = picture.displayWidth;
      this.#canvas.height = picture.displayHeight;
      this.#events.onResized?.();
    }
    this.#context.drawImage(picture, 0, 0);
    const carrier = this.#carriers.get(picture.timestamp);
    this.#carriers.delete(picture.timestamp);
    picture.close();
    this.#events.onPicture(carrier);
  }

  #makeDecoder(config) {
    this.close();
    this.#decoder = new VideoDecoder({ output: (picture) => this.#show(picture), error: () => this.#restart(config) });
    this.#decoder.configure(config);
    this.#waitForKey = true;
    this.#carriers.clear();
  }

  // After an error the decoder is closed: a fresh one waits for the key frame the host is asked for.
  #restart(config) {
    this.#makeDecoder(config);
    this.#events.onNeedKeyFrame();
  }
}
