#pragma once

#include "tools/pairing-server/peer.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QStringList>

#include <optional>

// Reading what clients send: one JSON object per text message.
namespace ryn::pairing_server {

// What a connection is, by its first message: a pipe's join ("op" "join"), a host's hello ("role"
// "host"), a viewer's wait ("role" "viewer", "wait" true) or call ("role" "viewer"). Nothing for
// anything else.
std::optional<Peer::Kind> kindOf(const QJsonObject& first);

// A text message as a JSON object; nothing when it is not one.
std::optional<QJsonObject> objectOf(const QByteArray& message);

// A text value of at most `longest` characters; empty for anything else.
QString shortText(const QJsonValue& value, qsizetype longest = 64);

// A candidate list: its first 8 texts of at most 64 characters; empty when the value is not a list.
QStringList candidateList(const QJsonValue& value);

} // namespace ryn::pairing_server
