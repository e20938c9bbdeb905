#pragma once

#include "base/testing/call_recorder.h"
#include "panel/ports/legal_texts.h"

#include <QStringList>
#include <QtQml/qqmlregistration.h>

namespace ryn::test {

// Legal texts for tests: the application's four sections, and as plain text the rights line and
// each title and body, from the installed texts; records every call of plainText.
class FakeLegalTexts : public LegalTexts {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QStringList calls READ callNames NOTIFY callsChanged)

public:
    explicit FakeLegalTexts(QObject* parent = nullptr) : LegalTexts(parent) {}

    QList<Section> sections() const override;
    QString plainText() const override;

    QStringList callNames() const { return calls.names(); }

    mutable CallRecorder calls;

signals:
    void callsChanged() const;
};

} // namespace ryn::test
