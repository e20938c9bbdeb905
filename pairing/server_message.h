#pragma once

#include <QByteArrayView>
#include <QJsonObject>
#include <QLatin1StringView>
#include <QString>
#include <QStringList>

#include <optional>

namespace ryn {

// One message of the pairing server to a host, read strictly: a JSON object with a string "type".
// Each value counts only with the JSON type the message needs (a text only when it is a string, a
// number only when it is a number, a list only of strings); a value that does not count reads as
// absent, and the reader takes the default.
class ServerMessage {
public:
    // Nothing unless the content is a JSON object with a string "type".
    static std::optional<ServerMessage> read(QByteArrayView content);

    const QString& type() const { return type_; }

    std::optional<QString> text(QLatin1StringView key) const;
    // A number's whole part toward zero, held to the range of qint64.
    std::optional<qint64> whole(QLatin1StringView key) const;
    std::optional<double> number(QLatin1StringView key) const;
    std::optional<QStringList> texts(QLatin1StringView key) const;

private:
    ServerMessage(QJsonObject object, QString type) : object_(std::move(object)), type_(std::move(type)) {}

    QJsonObject object_;
    QString type_;
};

} // namespace ryn
