#pragma once

#include <QString>

#include <optional>

namespace ryn {

// Small secrets (the signing key, passcodes) as one file per key in the support folder, readable
// only by the user from the moment each file exists. No keychain is used.
struct SecretStore {
    enum class Status {
        found,
        missing,    // no file, or an empty one: the value is absent
        unreadable, // the file is there but could not be read now (I/O, permissions, descriptors)
        undecodable // the file reads but is not UTF-8 text
    };
    struct Read {
        Status status = Status::missing;
        QString value;
    };

    // The file of a key: every "/" becomes "_", then ".secret".
    static QString pathFor(const QString& key);

    // Writes the value atomically: a private temporary file, flushed to disk, renamed into place.
    // The empty value deletes the file. Returns whether the value is stored.
    static bool write(const QString& value, const QString& key);
    // The value, or nothing when it is missing, unreadable or not text.
    static std::optional<QString> read(const QString& key);
    // Tells a missing value apart from one that could not be read, so that a passing read error
    // never replaces an identity.
    static Read readStatus(const QString& key);
    // Keeps a damaged file beside the store as "<file>.bad" so that nothing is lost; returns the
    // new path, or nothing when it could not be moved.
    static std::optional<QString> moveAside(const QString& key);
};

} // namespace ryn
