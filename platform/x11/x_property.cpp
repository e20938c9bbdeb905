/*
 * Reads properties that other clients set, one request each, and accepts a value only when its
 * type and format are the ones expected and the whole value fits under the size cap. The readRaw
 * helper makes the request under an error trap, so a vanished window turns into a false return. It
 * fills a RawProperty, which frees Xlib's buffer when it leaves scope. Each typed reader then
 * converts the bytes: 32-bit items go through longsOf, and text is decoded as UTF-8 or Latin-1.
 */
#include "platform/x11/x_property.h"

#include <QByteArray>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace ryn {

namespace {

// 16 MiB: far above any real property (a large _NET_WM_ICON is about 1 MiB).
constexpr long maxLength32 = 4L * 1024 * 1024;

// Owns the buffer that XGetWindowProperty allocates; copying is deleted so that the buffer is
// freed exactly once.
struct RawProperty {
    int format = 0;
    unsigned long count = 0;
    unsigned char* data = nullptr;

    RawProperty() = default;
    RawProperty(const RawProperty&) = delete;
    RawProperty& operator=(const RawProperty&) = delete;
    ~RawProperty()
    {
        if (data)
            XFree(data);
    }
};

// Reads the whole property when it has the wanted type and format; false otherwise.
bool readRaw(XDisplay& display, XWindow window, XAtom property, XAtom type, int format, RawProperty& out)
{
    XErrorTrap trap(display);
    Atom actualType = 0;
    unsigned long bytesAfter = 0;
    // The length is counted in 32-bit units, so at most 16 MiB is read; with delete set to False
    // the property is left in place.
    const int status = XGetWindowProperty(display.raw(), window, property, 0, maxLength32, False, type, &actualType,
                                          &out.format, &out.count, &bytesAfter, &out.data);
    // Any trapped error, failed status or missing buffer counts as an absent property.
    if (trap.failed() || status != Success || !out.data)
        return false;
    // A bytesAfter above 0 means the value ran past the cap, and a partial value is refused rather
    // than returned.
    return actualType == type && out.format == format && bytesAfter == 0;
}

// Xlib hands format-32 data over as C longs, whatever their width.
std::vector<unsigned long> longsOf(const RawProperty& raw)
{
    // The count is in items, not bytes, so the copy spans that many longs.
    const auto* values = reinterpret_cast<const unsigned long*>(raw.data);
    return std::vector<unsigned long>(values, values + raw.count);
}

} // namespace

std::optional<std::vector<quint32>> XProperty::cardinals(XDisplay& display, XWindow window, const char* name)
{
    RawProperty raw;
    if (!readRaw(display, window, display.atom(name), XA_CARDINAL, 32, raw))
        return std::nullopt;
    std::vector<quint32> values;
    values.reserve(raw.count);
    for (unsigned long value : longsOf(raw))
        values.push_back(static_cast<quint32>(value));
    return values;
}

std::vector<XWindow> XProperty::windows(XDisplay& display, XWindow window, const char* name)
{
    RawProperty raw;
    // A wrong type, a vanished window or an overlong value all give the same empty list as an
    // absent property.
    if (!readRaw(display, window, display.atom(name), XA_WINDOW, 32, raw))
        return {};
    return longsOf(raw);
}

std::vector<XAtom> XProperty::atoms(XDisplay& display, XWindow window, const char* name)
{
    RawProperty raw;
    if (!readRaw(display, window, display.atom(name), XA_ATOM, 32, raw))
        return {};
    return longsOf(raw);
}

std::optional<QString> XProperty::text(XDisplay& display, XWindow window, const char* name)
{
    RawProperty raw;
    // A value stored as plain STRING is refused here, because only UTF8_STRING is accepted.
    if (!readRaw(display, window, display.atom(name), display.atom("UTF8_STRING"), 8, raw))
        return std::nullopt;
    return QString::fromUtf8(reinterpret_cast<const char*>(raw.data), static_cast<qsizetype>(raw.count));
}

std::optional<WindowClass> XProperty::windowClass(XDisplay& display, XWindow window)
{
    RawProperty raw;
    if (!readRaw(display, window, XA_WM_CLASS, XA_STRING, 8, raw))
        return std::nullopt;
    // Two NUL-terminated Latin-1 strings; a missing second part leaves the class empty.
    const QByteArray bytes(reinterpret_cast<const char*>(raw.data), static_cast<qsizetype>(raw.count));
    // Example: "xterm\0XTerm\0" splits into "xterm", "XTerm" and a trailing empty part; value()
    // gives an empty array for any missing index.
    const QList<QByteArray> parts = bytes.split('\0');
    WindowClass result;
    result.instance = QString::fromLatin1(parts.value(0));
    result.className = QString::fromLatin1(parts.value(1));
    // An empty value, or one made only of NULs, therefore reads as absent.
    if (result.instance.isEmpty() && result.className.isEmpty())
        return std::nullopt;
    return result;
}

std::optional<quint32> XProperty::wmState(XDisplay& display, XWindow window)
{
    const XAtom wmState = display.atom("WM_STATE");
    RawProperty raw;
    // The type of WM_STATE is the WM_STATE atom itself. Its first item is the state, so a value
    // with no items reads as absent.
    if (!readRaw(display, window, wmState, wmState, 32, raw) || raw.count < 1)
        return std::nullopt;
    return static_cast<quint32>(longsOf(raw).front());
}

} // namespace ryn
