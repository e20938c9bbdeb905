// The page's texts in Vietnamese and English: Vietnamese where the browser lists it among its
// languages, English otherwise.
export const texts = {
  vi: {
    title: 'Xem máy từ xa',
    idLabel: 'ID máy',
    passcodeLabel: 'Mã 6 số',
    connect: 'Kết nối',
    disconnect: 'Ngắt',
    ready: 'Nhập ID và mã 6 số của máy cần xem.',
    calling: 'Đang gọi máy…',
    joining: 'Đang nối qua máy chủ ghép nối…',
    securing: 'Đang bắt tay với máy kia…',
    awaitingApproval: 'Chờ máy kia cho vào…',
    viaRelay: 'Đã nối — qua máy chủ ghép nối',
    viaChannel: 'Đã nối — đường thẳng WebRTC',
    viaRelayWhy: (why) => `Đã nối — qua máy chủ ghép nối (không có đường thẳng: ${why})`,
    noDirect: {
      'no-webrtc': 'máy kia không dựng được đường WebRTC',
      'no-candidates': 'trình duyệt này không đưa ra được địa chỉ nào',
      'no-public-address': 'không bên nào biết địa chỉ công khai của mình, và mạng riêng của hai bên không thông nhau',
      'host-no-public-address': 'máy kia không biết địa chỉ công khai của mình — máy chủ STUN không trả lời nó',
      'viewer-no-public-address': 'trình duyệt này không biết địa chỉ công khai của mình — máy chủ STUN không trả lời nó',
      blocked: 'bộ định tuyến hay tường lửa giữa hai mạng không cho gói tin đi thẳng',
      'not-opened': 'đã tìm được đường nhưng kênh không mở được',
      'no-answer': 'máy kia không trả lời kịp',
    },
    noDirectOther: 'đường thẳng hỏng ở máy kia',
    ended: 'Đã ngắt.',
    unavailable: 'Không gọi được máy này. Kiểm tra lại ID, hoặc máy đang tắt/chưa mở Ryn.',
    rateLimit: 'Thử quá nhiều lần. Đợi một phút rồi gọi lại.',
    badID: 'ID không hợp lệ (phải đủ 9 chữ số).',
    expired: 'Phiên gọi hết hạn. Thử lại.',
    network: 'Không nối được máy chủ: ',
    noAnswer: 'máy chủ không trả lời',
    closed: 'kết nối bị đóng',
    joinBroken: 'ghép ống hỏng',
    wrongPasscode: 'Sai mã 6 số.',
    badHello: 'Lời chào của máy kia không hợp lệ — có thể máy kia đang chạy bản cũ',
    keyChanged: (id) => `Khoá của máy ${id} đã đổi — nếu máy kia vừa cài lại thì xoá dữ liệu của trang này trong trình duyệt rồi gọi lại; nếu không, có người đang chen giữa`,
    keyAgreement: 'Không thoả thuận được khoá phiên với máy kia',
    badFrame: 'Máy kia gửi dữ liệu hỏng — đã ngắt.',
    lost: 'Mất kết nối.',
    kickedReplaced: 'Một máy khác vừa kết nối vào máy kia — mỗi lúc chỉ một máy xem được.',
    kickedBusy: 'Máy kia đang có người khác điều khiển — thử lại khi họ ngừng.',
    kickedByOwner: 'Người ngồi trước máy kia đã ngắt phiên này.',
    kicked: 'Máy kia đã ngắt phiên.',
    selfConnection: 'Đây chính là máy đang mở trang này — không xem chính mình được.',
    noH264: (codec) => `Trình duyệt này không giải mã được H.264 (${codec}) — không hiện được hình.`,
    noCrypto: 'Trình duyệt này thiếu Ed25519 hoặc X25519 trong WebCrypto — hãy dùng Chrome hoặc Edge mới.',
  },
  en: {
    title: 'Remote screen',
    idLabel: 'Computer ID',
    passcodeLabel: '6-digit code',
    connect: 'Connect',
    disconnect: 'Disconnect',
    ready: 'Enter the ID and the 6-digit code of the computer to view.',
    calling: 'Calling…',
    joining: 'Joining through the pairing server…',
    securing: 'Securing the session…',
    awaitingApproval: 'Waiting to be let in…',
    viaRelay: 'Connected — through the pairing server',
    viaChannel: 'Connected — direct WebRTC link',
    viaRelayWhy: (why) => `Connected — through the pairing server (no direct link: ${why})`,
    noDirect: {
      'no-webrtc': 'the other computer cannot make WebRTC links',
      'no-candidates': 'this browser gave no address of its own',
      'no-public-address': 'neither side knows its public address, and their own networks do not reach each other',
      'host-no-public-address': 'the other computer does not know its public address — the STUN server did not answer it',
      'viewer-no-public-address': 'this browser does not know its public address — the STUN server did not answer it',
      blocked: 'a router or firewall between the two networks lets no packet through directly',
      'not-opened': 'a path was found but the channel did not open',
      'no-answer': 'the other computer did not answer in time',
    },
    noDirectOther: 'something went wrong on the other computer',
    ended: 'Disconnected.',
    unavailable: 'This computer cannot be called. Check the ID, or it may be off or not running Ryn.',
    rateLimit: 'Too many tries. Wait a minute, then call again.',
    badID: 'Invalid ID (it must have 9 digits).',
    expired: 'The call expired. Try again.',
    network: 'Cannot reach the server: ',
    noAnswer: 'the server did not answer',
    closed: 'the connection closed',
    joinBroken: 'joining the session failed',
    wrongPasscode: 'Wrong 6-digit code.',
    badHello: 'The other computer\'s greeting is not valid — it may run an old version',
    keyChanged: (id) => `The key of ${id} has changed — if it was just reinstalled, clear this site's data in the browser and call again; otherwise someone may be in between`,
    keyAgreement: 'No session key could be agreed with the other computer',
    badFrame: 'The other computer sent broken data — disconnected.',
    lost: 'Connection lost.',
    kickedReplaced: 'Another computer just connected to the other one — only one can watch at a time.',
    kickedBusy: 'Someone else is controlling the other computer — try again when they stop.',
    kickedByOwner: 'The person at the other computer ended this session.',
    kicked: 'The other computer ended the session.',
    selfConnection: 'This is the very computer this page runs on — it cannot view itself.',
    noH264: (codec) => `This browser cannot decode H.264 (${codec}) — the picture cannot be shown.`,
    noCrypto: 'This browser lacks Ed25519 or X25519 in WebCrypto — use a recent Chrome or Edge.',
  },
};

// The host's reasons for ending a session, by the code it sends; one it does not know reads as
// the general text, never as the code itself.
const kickReasons = new Map([
  ['khach-khac-vao', 'kickedReplaced'],
  ['may-dang-ban', 'kickedBusy'],
  ['chu-may-ngat', 'kickedByOwner'],
  ['tu-noi-chinh-minh', 'selfConnection'],
]);

const navigatorLanguages = globalThis.navigator?.languages ?? [globalThis.navigator?.language];
export const language = navigatorLanguages.some((tag) => String(tag).toLowerCase().startsWith('vi')) ? 'vi' : 'en';
export const t = texts[language];

export function kickedText(reason, table = t) {
  return table[kickReasons.get(reason) ?? 'kicked'];
}

// The relay's line with the reason the direct link did not come up, by the code the host or the
// page gave; a code it does not know reads as the general text, never as the code itself.
export function viaRelayText(reason, table = t) {
  if (!reason) return table.viaRelay;
  return table.viaRelayWhy(Object.hasOwn(table.noDirect, reason) ? table.noDirect[reason] : table.noDirectOther);
}
