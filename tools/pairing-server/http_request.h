#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>

#include <optional>
#include <utility>

namespace ryn::pairing_server {

// The head of an HTTP/1.1 request as the server reads it: the request line and the header fields.
struct HttpRequest {
    // The most a head may take, request line and fields together.
    static constexpr qsizetype longestHead = 8192;

    QByteArray method;
    QByteArray target;
    // Names in lower case, values trimmed, in the order they came.
    QList<std::pair<QByteArray, QByteArray>> fields;

    // The value of the last field named `name` (lower case); empty when there is none.
    QByteArray field(QByteArrayView name) const;
    // The target without its query and fragment: "/" for "/?id=123456789".
    QByteArrayView path() const;

    // A whole head of at most `longestHead` bytes, up to and with its blank line: a request line of a method, a target that starts
    // with "/" and "HTTP/1.1", then "name: value" lines. Nothing for anything else.
    static std::optional<HttpRequest> parse(QByteArrayView head);
};

} // namespace ryn::pairing_server
