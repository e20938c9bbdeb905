#include "viewer/window/stream_video_view.h"

#include "base/media_time.h"
#include "base/stream_log.h"
#include "platform/x11/key_repeat_presses.h"
#include "platform/x11/x_display.h"
#include "platform/x11/x_keyboard.h"
#include "protocol/session/cursor_kind.h"
#include "viewer/client/stream_client.h"
#include "viewer/client/video_display_layer.h"
#include "viewer/window/image_video_node.h"
#include "viewer/window/video_geometry.h"
#include "viewer/window/yuv_video_node.h"

#include <QCursor>
#include <QGuiApplication>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QtGui/qguiapplication_platform.h>
#include <QtGui/private/qrhi_p.h>

#include <mutex>

namespace ryn {

namespace {

// Qt reports a wheel notch, and the same travel of a precise device, as 120.
constexpr double notch = 120.0;

// A held key reaches the host as presses and one release at its end: a release between two of
// its repeats would let go of an arrow or a game's key on the host. The program's own X
// connection hears the repeats as presses alone, asked once.
void hearRepeatsAsPresses()
{
    static std::once_flag asked;
    std::call_once(asked, [] {
        const auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
        if (x11 && !repeatKeysAsPresses(x11->display()))
            streamLog(QStringLiteral("bàn phím: máy chủ X không gửi phím giữ thành lần nhấn — chỉ nhận ra lần lặp qua cặp nhả/nhấn"));
    });
}

} // namespace

StreamVideoView::StreamVideoView(QQuickItem* parent) : QQuickItem(parent)
{
    setFlag(ItemHasContents);
    setFlag(ItemAcceptsInputMethod);
    setAcceptedMouseButtons(Qt::LeftButton | Qt::RightButton);
    setAcceptHoverEvents(true);
    hearRepeatsAsPresses();
    // The picture that fills the width may reach beyond the view above and below.
    setClip(true);
    // The layer's thread hands each picture over; the item is deleted only after the layer, whose
    // end waits for the picture being handed over, so `this` is alive whenever it is posted to.
    layer_ = std::make_shared<VideoDisplayLayer>([this](const DecodedPicture& picture) { present(picture); });
}

StreamVideoView::~StreamVideoView()
{
    if (client_)
        client_->setDisplayLayer({});
    layer_.reset();
}

void StreamVideoView::setClient(StreamClient* client)
{
    if (client_ == client)
        return;
    if (client_) {
        client_->setDisplayLayer({});
        disconnect(client_, nullptr, this, nullptr);
    }
    client_ = client;
    keys_ = client ? std::make_unique<KeyInput>(*client) : nullptr;
    if (client) {
        client->setDisplayLayer(layer_);
        connect(client, &StreamClient::remoteSizeChanged, this, &StreamVideoView::layOut);
        connect(client, &StreamClient::cursorKindChanged, this, &StreamVideoView::followCursor);
        followCursor();
    }
    layOut();
    emit clientChanged();
}

void StreamVideoView::setKieu(const QString& raw)
{
    const KieuVuaKhung::Kind kind = KieuVuaKhung::fromRawValue(raw).value_or(KieuVuaKhung::vuaKhung);
    if (kind == kieu_)
        return;
    kieu_ = kind;
    layOut();
    emit kieuChanged();
}

void StreamVideoView::present(const DecodedPicture& picture)
{
    // The client tells the size the host sends, which may be narrower than its screen.
    if (const QSize size(picture.width, picture.height); std::exchange(presentedSize_, size) != size) {
        QMetaObject::invokeMethod(this, [this, size] {
            if (client_)
                client_->showPictureSize(size);
        }, Qt::QueuedConnection);
    }
    // One redraw for the pictures that come before it draws: it takes the newest.
    if (mailbox_->put(picture, qint64(mediaTimeNanoseconds())))
        QMetaObject::invokeMethod(this, &QQuickItem::update, Qt::QueuedConnection);
}

std::optional<QPointF> StreamVideoView::normalisedPoint(QPointF itemPoint) const
{
    return VideoGeometry::normalisedPoint(itemPoint, videoRect_);
}

void StreamVideoView::layOut()
{
    const QRectF rect = VideoGeometry::videoRect(client_ ? client_->remoteSize() : QSizeF(), size(), kieu_);
    if (rect != videoRect_) {
        videoRect_ = rect;
        emit videoRectChanged();
        update();
    }
    if (client_) {
        const double ratio = window() ? window()->effectiveDevicePixelRatio() : qApp->devicePixelRatio();
        client_->input().updateViewWidth(VideoGeometry::reportedWidth(rect, ratio));
    }
}

void StreamVideoView::followCursor()
{
    setCursor(QCursor(CursorKind::viewerShape(client_ ? client_->cursorKind() : CursorKind::arrow)));
}

void StreamVideoView::geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry)
{
    QQuickItem::geometryChange(newGeometry, oldGeometry);
    layOut();
}

void StreamVideoView::itemChange(ItemChange change, const ItemChangeData& data)
{
    QQuickItem::itemChange(change, data);
    if (change == ItemDevicePixelRatioHasChanged)
        layOut();
    // Typing goes to the host from the moment the view is in a window; the focus moves once the
    // item has settled in it.
    if (change == ItemSceneChange && data.window) {
        layOut();
        QMetaObject::invokeMethod(this, [this] { forceActiveFocus(Qt::OtherFocusReason); }, Qt::QueuedConnection);
    }
}

bool StreamVideoView::rendersWithShader() const
{
    if (conversion_ == Conversion::image)
        return false;
    QSGRendererInterface* renderer = window()->rendererInterface();
    if (!QSGRendererInterface::isApiRhiBased(renderer->graphicsApi()))
        return false;
    const auto* rhi = static_cast<QRhi*>(renderer->getResource(window(), QSGRendererInterface::RhiResource));
    return rhi && rhi->isTextureFormatSupported(QRhiTexture::R8);
}

QSGNode* StreamVideoView::updatePaintNode(QSGNode* old, UpdatePaintNodeData*)
{
    if (std::optional<PictureMailbox::Delivery> fresh = mailbox_->take()) {
        // The log tells how long a window waited for the host's first picture.
        if (!shown_)
            streamLog(QStringLiteral("màn hình xa: hình đầu tiên lên cửa sổ"));
        shown_ = std::move(fresh);
        if (drawObserver_)
            drawObserver_(*shown_);
    } else if (old) {
        dynamic_cast<VideoNode*>(old)->place(videoRect_, window()->effectiveDevicePixelRatio());
        return old;
    }
    if (!shown_)
        return old;
    auto* node = dynamic_cast<VideoNode*>(old);
    if (!node) {
        if (rendersWithShader()) {
            node = new YuvVideoNode;
        } else {
            streamLog(QStringLiteral("màn hình xa: trình vẽ không chạy được shader — hình đổi sang RGB bằng libswscale"));
            node = new ImageVideoNode(*window());
        }
    }
    node->show(shown_->picture);
    node->place(videoRect_, window()->effectiveDevicePixelRatio());
    texturesMade_ = node->texturesMade();
    return dynamic_cast<QSGNode*>(node);
}

bool StreamVideoView::event(QEvent* event)
{
    // While the picture has the focus every key chord is the host's: no shortcut here takes it.
    if (event->type() == QEvent::ShortcutOverride) {
        event->accept();
        return true;
    }
    return QQuickItem::event(event);
}

void StreamVideoView::sendPointer(QPointF itemPoint)
{
    if (!client_)
        return;
    if (const std::optional<QPointF> point = normalisedPoint(itemPoint))
        client_->input().mouseMove(float(point->x()), float(point->y()));
}

void StreamVideoView::sendButton(QPointF itemPoint, input::MouseButton::Button button, bool down)
{
    if (!client_)
        return;
    sendPointer(itemPoint);
    client_->input().send(input::MouseButton{button, down});
    client_->input().flush();
}

void StreamVideoView::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton) {
        forceActiveFocus(Qt::MouseFocusReason);
        sendButton(event->position(), input::MouseButton::Button::left, true);
    } else if (event->button() == Qt::RightButton) {
        sendButton(event->position(), input::MouseButton::Button::right, true);
    }
    event->accept();
}

void StreamVideoView::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        sendButton(event->position(), input::MouseButton::Button::left, false);
    else if (event->button() == Qt::RightButton)
        sendButton(event->position(), input::MouseButton::Button::right, false);
    event->accept();
}

void StreamVideoView::mouseMoveEvent(QMouseEvent* event)
{
    sendPointer(event->position());
    event->accept();
}

void StreamVideoView::hoverMoveEvent(QHoverEvent* event)
{
    // Each frame that changes the scene brings a hover at the pointer's old place, new pictures
    // too: a pointer at rest is not sent again, or it would take the host's pointer back from the
    // person there every frame.
    if (event->position() != event->oldPosF())
        sendPointer(event->position());
    event->accept();
}

void StreamVideoView::wheelEvent(QWheelEvent* event)
{
    if (client_) {
        const QPoint angle = event->angleDelta();
        client_->input().scroll(float(angle.x() / notch), float(angle.y() / notch));
    }
    event->accept();
}

XKeySym StreamVideoView::unmodifiedSymbol(const QKeyEvent& event)
{
    if (!keyboardTried_) {
        keyboardTried_ = true;
        if (QGuiApplication::platformName() == QStringLiteral("xcb")) {
            keyboardDisplay_ = XDisplay::open();
            if (keyboardDisplay_)
                keyboard_ = std::make_unique<XKeyboard>(*keyboardDisplay_);
        }
    }
    if (!keyboard_)
        return event.nativeVirtualKey();
    keyboard_->refresh();
    return keyboard_->unmodifiedSymbol(event.nativeScanCode(), event.nativeModifiers());
}

void StreamVideoView::keyPressEvent(QKeyEvent* event)
{
    event->accept();
    if (!keys_)
        return;
    if (keys_->press(event->nativeScanCode(), unmodifiedSymbol(*event), event->text()) == KeyInput::Press::closeWindow
        && window())
        window()->close();
}

void StreamVideoView::keyReleaseEvent(QKeyEvent* event)
{
    event->accept();
    // A held key's repeats go as presses alone; only its last release lets it go. Where the X
    // server still sends each repeat as a release and a press, Qt marks the release it pairs.
    if (keys_ && !event->isAutoRepeat())
        keys_->release(event->nativeScanCode());
}

void StreamVideoView::inputMethodEvent(QInputMethodEvent* event)
{
    if (keys_)
        keys_->typeText(event->commitString());
    event->accept();
}

QVariant StreamVideoView::inputMethodQuery(Qt::InputMethodQuery query) const
{
    if (query == Qt::ImEnabled)
        return true;
    return QQuickItem::inputMethodQuery(query);
}

void StreamVideoView::focusOutEvent(QFocusEvent* event)
{
    QQuickItem::focusOutEvent(event);
    // What was held here would stay held on the host.
    if (keys_)
        keys_->releaseAll();
}

} // namespace ryn
