#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>

#include <variant>

namespace ryn::pairing_server {

// Which host key each machine ID belongs to, by ID: the raw 32-byte Ed25519 public keys.
using Bindings = QHash<QString, QByteArray>;

// The file that keeps the bindings across restarts:
// {"v":1,"hosts":[{"id":"123456782","pub":"<base64 of the key>"}, ...]}. Written whole through
// QSaveFile, so a crash leaves the old file or the new one, never half of one.
class BindingFile {
public:
    explicit BindingFile(QString path) : path_(std::move(path)) {}

    const QString& path() const { return path_; }
    // A missing file holds no bindings. A file that is there but is not such JSON is refused with
    // the reason, so that nothing overwrites what may be someone's only copy; entries that are
    // not a valid ID with a 32-byte key are left out.
    std::variant<Bindings, QString> load() const;
    // False when the file could not be written; the old one then stays as it was.
    bool save(const Bindings& bindings) const;

private:
    QString path_;
};

} // namespace ryn::pairing_server
