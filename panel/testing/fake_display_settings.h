#pragma once

#include "panel/ports/display_settings.h"

#include <QList>
#include <QMap>

#include <memory>

namespace ryn::test {

// Display settings that answer from a table the test keeps changing, one for each page like the
// real ones, and record what they are asked.
class FakeDisplaySettings final : public DisplaySettings {
public:
    struct Table {
        std::vector<Display> displays;
        QSize frame{0, 0};
        // The code every change ends with, 0 for success.
        int failureCode = 0;
        // The mode last asked for each display, by id, and each mirroring asked.
        QMap<quint32, qint32> modes;
        QList<bool> mirrors;
    };

    explicit FakeDisplaySettings(std::shared_ptr<Table> table) : table_(std::move(table)) {}

    std::vector<Display> displays() const override { return read_; }
    QSize frameSize() const override { return frame_; }
    std::optional<UserText> message() const override { return message_; }

    void refresh() override
    {
        read_ = table_->displays;
        frame_ = table_->frame;
        emit displaysChanged();
    }
    void setMode(quint32 display, qint32 mode) override
    {
        table_->modes[display] = mode;
        finish(QStringLiteral("display.err.mode"));
    }
    void setMirror(bool on) override
    {
        table_->mirrors << on;
        finish(QStringLiteral("display.err.mirror"));
    }

private:
    void finish(const QString& failureKey)
    {
        std::optional<UserText> message;
        if (table_->failureCode != 0)
            message = UserText(failureKey, {QString::number(table_->failureCode)});
        if (message != message_) {
            message_ = std::move(message);
            emit messageChanged();
        }
        refresh();
    }

    const std::shared_ptr<Table> table_;
    std::vector<Display> read_;
    QSize frame_{0, 0};
    std::optional<UserText> message_;
};

} // namespace ryn::test
