#pragma once

#include "base/testing/call_recorder.h"
#include "panel/ports/legal_texts.h"

#include <QStringList>
#include <QtQml/qqmlregistration.h>

namespace ryn::test {

// Legal texts for tests: the application's four sections, the connection's for a pairing server
// over TLS at `pairingServer`, and as plain text the rights line and each title and body, from the
// installed texts; no website unless the test sets one. Records every call of plainText.
class FakeLegalTexts : public LegalTexts {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QStringList calls READ callNames NOTIFY callsChanged)

public:
    explicit FakeLegalTexts(QObject* parent = nullptr) : LegalTexts(parent) {}

    static inline const QString pairingServer = QStringLiteral("wss://pair.example.net/ws");

    QList<Section> sections() const override;
    QString plainText() const override;
    QString website() const override { return website_; }
    Q_INVOKABLE void setWebsite(const QString& website) { website_ = website; }

    QStringList callNames() const { return calls.names(); }

    mutable CallRecorder calls;

signals:
    void callsChanged() const;

private:
    QString website_;
};

} // namespace ryn::test
