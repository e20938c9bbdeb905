"""A browser's side of a WebRTC data channel, played by aiortc, for the link's tests.

Speaks JSON lines: on standard input the test's commands ({"op": "offer"}, {"op": "close"}) and
the link's signals ({"kind": "answer"}, {"kind": "ice"}); on standard output the peer's signals
(an offer, then its candidates one by one) and what it saw: {"event": "open"}, {"event":
"message", "size": n}, {"event": "closing"} when the link closed the channel, {"event":
"close"}. Every message the channel brings is echoed back on it. Several peers can run at once:
each line may name one by its number in "peer" (0 when absent), and what a peer says carries its
number.

Run with Debian's own interpreter (/usr/bin/python3), which sees Debian's python3-aiortc.
"""

import asyncio
import json
import sys

from aiortc import RTCConfiguration, RTCPeerConnection, RTCSessionDescription
from aiortc.sdp import candidate_from_sdp

# aioice forms its pairs once, when the answer is applied: an answer applied before the link's
# first candidate would leave it nothing to check, so the answer waits for candidates to stop
# coming for this long (or for this many seconds at most).
QUIET_AFTER_CANDIDATE = 0.1
MOST_WAIT_FOR_CANDIDATES = 10.0


def emit(message, number):
    sys.stdout.write(json.dumps(dict(message, peer=number)) + "\n")
    sys.stdout.flush()


def split_candidates(sdp):
    """The description without its candidate lines, and its candidates as (m-line index, mid, line)."""
    lines = sdp.splitlines()
    mids = []
    for line in lines:
        if line.startswith("m="):
            mids.append(None)
        elif line.startswith("a=mid:"):
            mids[-1] = line[len("a=mid:"):]
    kept, candidates, mline = [], [], -1
    for line in lines:
        mline += line.startswith("m=")
        if line.startswith("a=candidate:"):
            candidates.append((mline, mids[mline], line[2:]))
        elif line != "a=end-of-candidates":
            kept.append(line)
    return "\r\n".join(kept) + "\r\n", candidates


class Peer:
    def __init__(self, number):
        self.number = number
        self.pc = RTCPeerConnection(RTCConfiguration(iceServers=[]))
        self.channel = None
        self.answer = None
        self.last_candidate = None
        self.done = asyncio.Event()

        @self.pc.on("iceconnectionstatechange")
        def ice_state():
            self.emit({"event": "ice", "state": self.pc.iceConnectionState})

    def emit(self, message):
        emit(message, self.number)

    async def offer(self):
        self.channel = self.pc.createDataChannel("ryn")

        @self.channel.on("open")
        def opened():
            self.emit({"event": "open"})

        @self.channel.on("message")
        def message(data):
            self.emit({"event": "message", "size": len(data)})
            self.channel.send(data)

        @self.channel.on("close")
        def closed():
            self.emit({"event": "close"})

        # A browser tells of "closing" (the far end closed the channel) before "close" (its own
        # reset of the channel answered); aiortc tells only the second, so the step is reported here.
        set_ready_state = self.channel._setReadyState

        def ready_state_set(state):
            if state == "closing" and self.channel.readyState == "open":
                self.emit({"event": "closing"})
            set_ready_state(state)

        self.channel._setReadyState = ready_state_set

        await self.pc.setLocalDescription(await self.pc.createOffer())
        sdp, candidates = split_candidates(self.pc.localDescription.sdp)
        self.emit({"kind": "offer", "sdp": sdp})
        for index, mid, line in candidates:
            self.emit({"kind": "ice", "candidate": line, "sdpMLineIndex": index, "sdpMid": mid})

    async def add_candidate(self, signal):
        text = signal.get("candidate", "")
        if not text:
            return
        candidate = candidate_from_sdp(text.split(":", 1)[1] if text.startswith("candidate:") else text)
        candidate.sdpMid = signal.get("sdpMid") or "0"
        candidate.sdpMLineIndex = signal.get("sdpMLineIndex", 0)
        await self.pc.addIceCandidate(candidate)
        self.last_candidate = asyncio.get_running_loop().time()

    async def apply_answer(self, sdp):
        loop = asyncio.get_running_loop()
        start = loop.time()
        while loop.time() - start < MOST_WAIT_FOR_CANDIDATES:
            if self.last_candidate is not None and loop.time() - self.last_candidate >= QUIET_AFTER_CANDIDATE:
                break
            await asyncio.sleep(0.05)
        await self.pc.setRemoteDescription(RTCSessionDescription(sdp=sdp, type="answer"))

    async def close(self):
        if self.channel:
            self.channel.close()
        await self.pc.close()
        self.emit({"event": "closed"})

    async def handle(self, message):
        if message.get("op") == "offer":
            await self.offer()
        elif message.get("op") == "close":
            await self.close()
        elif message.get("kind") == "answer":
            asyncio.ensure_future(self.apply_answer(message["sdp"]))
        elif message.get("kind") == "ice":
            await self.add_candidate(message)


async def main():
    peers = {}
    loop = asyncio.get_running_loop()
    reader = asyncio.StreamReader()
    await loop.connect_read_pipe(lambda: asyncio.StreamReaderProtocol(reader), sys.stdin)
    while True:
        line = await reader.readline()
        if not line:
            break
        try:
            message = json.loads(line)
        except ValueError:
            continue
        if not isinstance(message, dict):
            continue
        number = message.get("peer", 0)
        if number not in peers:
            peers[number] = Peer(number)
        await peers[number].handle(message)
    for peer in peers.values():
        await peer.pc.close()


if __name__ == "__main__":
    asyncio.run(main())
