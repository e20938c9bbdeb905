#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>

#include <variant>

namespace ryn::pairing_server {

// The file that kept the bindings before the binding store, read once to move them into it:
// {"v":1,"hosts":[{"id":"123456782","pub":"<base64 of the key>"}, ...]}.
class BindingFile {
public:
    // The raw 32-byte Ed25519 public keys, by machine ID.
    using Keys = QHash<QString, QByteArray>;

    struct Loaded {
        Keys keys;
        // What was left out because an earlier entry holds it, one text each for the log.
        QStringList conflicts;
    };

    explicit BindingFile(QString path) : path_(std::move(path)) {}

    // A file that is not such JSON is refused with the reason, so that nothing overwrites what may
    // be someone's only copy; entries that are not a valid ID with a 32-byte key are left out. An
    // ID listed again with another key, or a key listed again under another ID, keeps its first
    // entry: a binding made once is never handed to another by a later line.
    std::variant<Loaded, QString> load() const;

private:
    QString path_;
};

} // namespace ryn::pairing_server
