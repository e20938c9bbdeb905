#pragma once

#include "panel/ports/display_settings.h"

#include <QAbstractListModel>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <memory>

namespace ryn {

// The display card's list: one row per lit display of the display settings of its own that the
// installed ports make, with the modes its picker offers; empty when they make none. It reads the
// displays when told to refresh and after each change it makes, never on its own. Main thread.
class DisplayList : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(int count READ count NOTIFY displaysChanged)
    Q_PROPERTY(int frameWidth READ frameWidth NOTIFY displaysChanged)
    Q_PROPERTY(int frameHeight READ frameHeight NOTIFY displaysChanged)
    Q_PROPERTY(bool anyMirrored READ anyMirrored NOTIFY displaysChanged)
    // In the language in use when read; empty while there is nothing to tell.
    Q_PROPERTY(QString message READ message NOTIFY messageChanged)

public:
    enum Role { DisplayIdRole = Qt::UserRole + 1, NameKeyRole, IsMainRole, ModesRole, CurrentModeRole };

    explicit DisplayList(QObject* parent = nullptr);
    ~DisplayList() override;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    int count() const { return rowCount(); }
    int frameWidth() const;
    int frameHeight() const;
    bool anyMirrored() const;
    QString message() const;

    Q_INVOKABLE void refresh();
    // The display's mode of that id; nothing when the display does not offer it.
    Q_INVOKABLE void chooseMode(quint32 display, qint32 mode);
    Q_INVOKABLE void setMirror(bool on);

signals:
    void displaysChanged();
    void messageChanged();

private:
    void read();

    const std::unique_ptr<DisplaySettings> settings_;
    std::vector<DisplaySettings::Display> displays_;
    QSize frame_{0, 0};
};

} // namespace ryn
