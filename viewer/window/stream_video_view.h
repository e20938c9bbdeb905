#pragma once

#include "protocol/session/input_payloads.h"
#include "viewer/client/stream_client.h"
#include "viewer/window/key_input.h"
#include "viewer/window/kieu_vua_khung.h"
#include "viewer/window/picture_mailbox.h"

#include <QPointer>
#include <QQuickItem>
#include <QRectF>
#include <QSize>

#include <functional>
#include <memory>
#include <optional>

namespace ryn {

class VideoDisplayLayer;
class XDisplay;
class XKeyboard;

// The remote screen inside a remote-screen window: it shows the host's pictures and turns the
// user's mouse, wheel and keyboard into input for the host.
//
// Pictures. The item hands its client a display layer that decodes on its own thread; each
// decoded picture waits in a mailbox that keeps only the newest, and asks for one redraw. The
// client hears the pictures' size whenever it changes. On the
// scene graph's render thread the picture's three planes go into textures kept from frame to frame
// and a fragment shader converts them to RGB; where the scene graph has no shaders (the software
// renderer) libswscale converts each picture to an image instead.
//
// Input. Pointer positions are fractions of the picture from its top-left corner; a button event
// outside the picture goes without a position; buttons flush the input batch at once. A wheel
// notch is one unit on the wire, horizontal positive to the left, vertical positive upwards. Keys
// go through KeyInput; every shortcut is the host's while the item has the focus, except
// Super+".", which closes the window. Main thread, apart from the render thread's paint node.
class StreamVideoView : public QQuickItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QObject* client READ client WRITE setClientObject NOTIFY clientChanged)
    Q_PROPERTY(QString kieu READ kieu WRITE setKieu NOTIFY kieuChanged)
    Q_PROPERTY(QRectF videoRect READ videoRect NOTIFY videoRectChanged)

public:
    // How pictures become RGB: by the shader wherever the scene graph can run it, or always by
    // libswscale into an image (the comparison of the benchmark).
    enum class Conversion { automatic, image };

    // On the render thread, each time a picture goes into the scene: the picture's delivery.
    using DrawObserver = std::function<void(const PictureMailbox::Delivery&)>;

    explicit StreamVideoView(QQuickItem* parent = nullptr);
    ~StreamVideoView() override;

    StreamClient* client() const { return client_; }
    void setClient(StreamClient* client);
    // As QML gives it: anything but a client is none.
    void setClientObject(QObject* client) { setClient(qobject_cast<StreamClient*>(client)); }
    QString kieu() const { return KieuVuaKhung::rawValue(kieu_); }
    // An unknown mode is the default, fitting the frame.
    void setKieu(const QString& raw);
    QRectF videoRect() const { return videoRect_; }

    std::optional<QPointF> normalisedPoint(QPointF itemPoint) const;
    // Takes a decoded picture to show, as the display layer hands them over; any thread, one at a
    // time.
    void present(const DecodedPicture& picture);
    // Pictures replaced by a newer one before they were drawn.
    quint64 droppedPictures() const { return mailbox_->dropped(); }
    // Textures the picture's node has made so far (0 before the first picture), render thread.
    int texturesMade() const { return texturesMade_.load(); }

    void setConversion(Conversion conversion) { conversion_ = conversion; }
    void setDrawObserver(DrawObserver observer) { drawObserver_ = std::move(observer); }

signals:
    void clientChanged();
    void kieuChanged();
    void videoRectChanged();

protected:
    QSGNode* updatePaintNode(QSGNode* old, UpdatePaintNodeData* data) override;
    void geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) override;
    void itemChange(ItemChange change, const ItemChangeData& data) override;
    bool event(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void hoverMoveEvent(QHoverEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void inputMethodEvent(QInputMethodEvent* event) override;
    QVariant inputMethodQuery(Qt::InputMethodQuery query) const override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    bool rendersWithShader() const;
    void layOut();
    void followCursor();
    void sendPointer(QPointF itemPoint);
    void sendButton(QPointF itemPoint, input::MouseButton::Button button, bool down);
    XKeySym unmodifiedSymbol(const QKeyEvent& event);

    QPointer<StreamClient> client_;
    KieuVuaKhung::Kind kieu_ = KieuVuaKhung::vuaKhung;
    QRectF videoRect_;
    Conversion conversion_ = Conversion::automatic;
    DrawObserver drawObserver_;
    std::unique_ptr<KeyInput> keys_;
    // The keyboard's layout as X has it, on a connection of the item's own (main thread).
    std::unique_ptr<XDisplay> keyboardDisplay_;
    std::unique_ptr<XKeyboard> keyboard_;
    bool keyboardTried_ = false;

    // The size of the last picture presented, on the presenting thread.
    QSize presentedSize_;
    const std::shared_ptr<PictureMailbox> mailbox_ = std::make_shared<PictureMailbox>();
    // Decodes on its own thread; the client holds it weakly.
    std::shared_ptr<VideoDisplayLayer> layer_;
    // Render thread (while the main thread waits in the scene graph's sync).
    std::optional<PictureMailbox::Delivery> shown_;
    std::atomic<int> texturesMade_{0};
};

} // namespace ryn
