/*
 * Follows whether the X server offers the extensions needed for screen capture and for input
 * injection. It also records, per permission, which build last asked, so that each build asks only
 * once. The record is a map from identifier() to build identity, kept in UserDefaults under
 * askedKey. It is rewritten whole by markAsked and discarded whole by daHoi when any value is not
 * text. The build identity is the GNU build ID note, found by walking the program's loaded
 * segments with dl_iterate_phdr. It is cached in a function-local static, and a mutex-guarded
 * override sits in front of it. A request for a permission that is not granted becomes a log line
 * plus hintRequested on the shared instance, queued onto that instance's thread. The shared
 * instance installs itself as the application's event filter, so every application state change
 * re-queries the server.
 */
#include "platform/x11/quyen_he_thong.h"

#include "base/stream_log.h"
#include "base/user_defaults.h"
#include "platform/x11/x_display.h"
#include "platform/x11/x_extensions.h"

#include <QCoreApplication>
#include <QEvent>
#include <QMutex>
#include <QTimer>
#include <QVariantMap>

#include <algorithm>
#include <cstring>
#include <mutex>

#include <elf.h>
#include <link.h>

namespace ryn {

namespace {

// The settings key under which daHoi reads the record and markAsked writes it.
const QString askedKey = QStringLiteral("ryndo.quyen.daHoi");

// The GNU build ID among the notes of a segment loaded at `address`, whose names and contents are
// padded to `alignment`; empty when it holds none.
QByteArray buildIDNote(ElfW(Addr) address, std::size_t size, std::size_t alignment)
{
    // Note names and contents are padded to the segment's alignment, with a floor of 4. With a
    // step of 4, a 5-byte name takes 8 bytes and a 20-byte content takes 20. An alignment of 0 or
    // 1 also gives a step of 4.
    const auto padded = [step = std::max<std::size_t>(alignment, 4)](std::size_t length) {
        return (length + step - 1) / step * step;
    };
    const auto* at = reinterpret_cast<const char*>(address);
    const char* const end = at + size;
    // Each step needs a whole header, the padded name and the content to fit inside the segment.
    // Any shortfall ends the walk instead of reading past `end`.
    while (std::size_t(end - at) >= sizeof(ElfW(Nhdr))) {
        const auto* note = reinterpret_cast<const ElfW(Nhdr)*>(at);
        const char* name = at + sizeof(ElfW(Nhdr));
        if (std::size_t(end - name) < padded(note->n_namesz))
            break;
        const char* content = name + padded(note->n_namesz);
        // Only the unpadded content length must fit before the content is returned. The padding
        // after the last note may be cut off by the segment's end while its content is still
        // whole.
        if (std::size_t(end - content) < note->n_descsz)
            break;
        // A build ID note has type NT_GNU_BUILD_ID and the name "GNU" including its terminating
        // zero. So n_namesz must equal sizeof(ELF_NOTE_GNU), and memcmp compares the zero as well.
        if (note->n_type == NT_GNU_BUILD_ID && note->n_namesz == sizeof(ELF_NOTE_GNU)
            && std::memcmp(name, ELF_NOTE_GNU, sizeof(ELF_NOTE_GNU)) == 0)
            return QByteArray(content, qsizetype(note->n_descsz));
        if (std::size_t(end - content) < padded(note->n_descsz))
            break;
        at = content + padded(note->n_descsz);
    }
    return {};
}

// The build ID the linker wrote into the running program (a hash of what it linked), read from the
// program's notes as they are loaded: the program file, large in a build with sanitizers, is not
// read again, so the first capture of a run does not wait for it.
QString readBuildIdentity()
{
    QByteArray identity;
    // The lambda captures nothing, so it converts to the plain function pointer dl_iterate_phdr
    // takes. `identity` reaches it through the void* argument.
    dl_iterate_phdr([](dl_phdr_info* program, size_t, void* found) {
        for (int i = 0; i < program->dlpi_phnum; ++i) {
            const ElfW(Phdr)& segment = program->dlpi_phdr[i];
            if (segment.p_type == PT_NOTE)
                *static_cast<QByteArray*>(found) = buildIDNote(program->dlpi_addr + segment.p_vaddr, segment.p_memsz,
                                                                 segment.p_align);
            if (!static_cast<QByteArray*>(found)->isEmpty())
                break;
        }
        // The first object is the program itself.
        return 1;
    }, &identity);
    // toHex writes lower-case hexadecimal. Every program without the note gets the same fixed
    // fallback, so all such builds share one record entry.
    return identity.isEmpty() ? QStringLiteral("khong-ky") : QString::fromLatin1(identity.toHex());
}

// Holds the identity buildIdentity returns instead of the program's own, guarded by a mutex
// because buildIdentity runs on any thread.
struct IdentityOverride {
    QMutex lock;
    std::optional<QString> identity;
};

IdentityOverride& identityOverride()
{
    // Constructed on first use, under the language's guarantee that a local static is initialised
    // once.
    static IdentityOverride stored;
    return stored;
}

// The readable name of a permission, used only in the log lines that prompt and openSettings
// write.
QString permissionName(bool accessibility)
{
    return accessibility ? QStringLiteral("điều khiển chuột, bàn phím (XTEST)")
                         : QStringLiteral("thu màn hình (MIT-SHM, DAMAGE)");
}

} // namespace

QuyenHeThong& QuyenHeThong::shared()
{
    // The instance is never deleted, so the reference returned stays valid until exit.
    static QuyenHeThong* instance = nullptr;
    static std::once_flag once;
    std::call_once(once, [] {
        instance = new QuyenHeThong();
        QCoreApplication* application = QCoreApplication::instance();
        // Without an application yet, the instance stays on the creating thread, installs no
        // filter and never refreshes by itself, because call_once does not run again.
        if (!application)
            return;
        // An event filter that lives in a different thread from the watched object has no effect,
        // so the instance moves to the application's thread first. It can do so here because it
        // was just created on this thread.
        instance->moveToThread(application->thread());
        // Queued so that installing the filter and the first refresh both run on the application's
        // thread once its event loop runs, whatever thread called shared().
        QMetaObject::invokeMethod(instance, [application] {
            application->installEventFilter(instance);
            instance->refresh();
        }, Qt::QueuedConnection);
    });
    return *instance;
}

QuyenHeThong::QuyenHeThong(Times times, QObject* parent) : QObject(parent), times_(times) {}

QString QuyenHeThong::identifier(bool accessibility)
{
    return accessibility ? QStringLiteral("troNang") : QStringLiteral("ghiManHinh");
}

// The ask is recorded before the prompt is queued. A second call made before the queue runs then
// finds this build in the record and asks nothing more.
bool QuyenHeThong::requestIfNeeded(bool accessibility)
{
    if (isGrantedNow(accessibility)) {
        markAsked(accessibility);
        return true;
    }
    // Compared against this build only. A record of {"troNang": "build-1"} checked under "build-2"
    // differs, so after an update the permission is asked for again.
    if (daHoi().value(identifier(accessibility)) == buildIdentity())
        return false;
    markAsked(accessibility);
    QMetaObject::invokeMethod(&shared(), [accessibility] { prompt(accessibility); }, Qt::QueuedConnection);
    return false;
}

bool QuyenHeThong::isGrantedNow(bool accessibility)
{
    // Opens a new connection on every call. When no display can be opened (for instance with
    // DISPLAY unset), neither permission counts as granted.
    const auto display = XDisplay::open();
    if (!display)
        return false;
    if (accessibility)
        return XExtensions::has(*display, "XTEST");
    return XExtensions::has(*display, "MIT-SHM") && XExtensions::has(*display, "DAMAGE");
}

void QuyenHeThong::markAsked(bool accessibility)
{
    QHash<QString, QString> record = daHoi();
    const QString id = identifier(accessibility);
    const QString identity = buildIdentity();
    // An unchanged entry writes nothing at all.
    if (record.value(id) == identity)
        return;
    record.insert(id, identity);
    // The whole map is rebuilt from daHoi. A record that daHoi read as empty is therefore replaced
    // by a one-entry map, and its other entries are dropped.
    QVariantMap stored;
    for (auto entry = record.cbegin(); entry != record.cend(); ++entry)
        stored.insert(entry.key(), entry.value());
    UserDefaults::standard().setValue(askedKey, stored);
}

QHash<QString, QString> QuyenHeThong::daHoi()
{
    QHash<QString, QString> record;
    const QVariantMap stored = UserDefaults::standard().dictionary(askedKey);
    for (auto entry = stored.cbegin(); entry != stored.cend(); ++entry) {
        // A single non-text value discards the whole record, not just that entry, so both
        // permissions will be asked for again.
        if (entry.value().typeId() != QMetaType::QString)
            return {};
        record.insert(entry.key(), entry.value().toString());
    }
    return record;
}

void QuyenHeThong::prompt(bool accessibility)
{
    streamLog(QStringLiteral("quyền ") + permissionName(accessibility)
              + QStringLiteral(": X11 không có hộp thoại xin quyền — giải thích trên giao diện"));
    // Emitted on the shared instance, because this function is static and has no instance of its
    // own. The flags are not refreshed here.
    emit shared().hintRequested(accessibility);
}

void QuyenHeThong::openSettings(bool accessibility)
{
    streamLog(QStringLiteral("quyền ") + permissionName(accessibility)
              + QStringLiteral(": X11 không có trang cài đặt quyền — giải thích trên giao diện"));
    emit shared().hintRequested(accessibility);
}

QString QuyenHeThong::buildIdentity()
{
    {
        // The inner scope releases the lock before the static below is initialised, so the
        // program's notes are never read while holding the mutex. The override is checked on every
        // call, so tests can set and clear it at any time.
        IdentityOverride& stored = identityOverride();
        QMutexLocker lock(&stored.lock);
        if (stored.identity)
            return *stored.identity;
    }
    // Read once, on the first call that finds no override.
    static const QString identity = readBuildIdentity();
    return identity;
}

void QuyenHeThong::setBuildIdentity(std::optional<QString> identity)
{
    IdentityOverride& stored = identityOverride();
    QMutexLocker lock(&stored.lock);
    stored.identity = std::move(identity);
}

void QuyenHeThong::refresh()
{
    const bool screen = isGrantedNow(false);
    const bool input = isGrantedNow(true);
    // std::exchange returns the old value, so a signal fires only on a real change. The flags
    // start false, so the first refresh emits only for granted permissions, and an immediate
    // second refresh emits nothing.
    if (std::exchange(coGhiManHinh_, screen) != screen)
        emit coGhiManHinhChanged();
    if (std::exchange(coTroNang_, input) != input)
        emit coTroNangChanged();
}

void QuyenHeThong::requestOrOpenSettings(bool accessibility)
{
    if (isGrantedNow(accessibility)) {
        refresh();
        return;
    }
    // This build has asked already, so requestIfNeeded would return silently. The settings
    // explanation is given instead.
    if (daHoi().value(identifier(accessibility)) == buildIdentity()) {
        openSettings(accessibility);
        return;
    }
    requestIfNeeded(accessibility);
}

void QuyenHeThong::checkAtLaunch()
{
    // With screen recording granted, input control is asked for at once. The first refresh
    // publishes the screen state before that ask; the second publishes the input state after it.
    if (isGrantedNow(false)) {
        refresh();
        requestIfNeeded(true);
        refresh();
        return;
    }
    // Not granted: only screen recording is asked for now, and no refresh runs, so the flags keep
    // their last values until the timer. The timer's context is `this`, so the delayed ask is
    // dropped if the instance is destroyed first.
    requestIfNeeded(false);
    QTimer::singleShot(times_.accessibilityDelay, this, [this] {
        requestIfNeeded(true);
        refresh();
    });
}

bool QuyenHeThong::eventFilter(QObject* watched, QEvent* event)
{
    // The user may have changed the X display's access while elsewhere.
    if (watched == QCoreApplication::instance() && event->type() == QEvent::ApplicationStateChange)
        refresh();
    // The base returns false, so the event still reaches the application.
    return QObject::eventFilter(watched, event);
}

} // namespace ryn
