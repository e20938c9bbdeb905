/*
 * Implements DisplayServices from an editable table of displays and records what each
 * configuration is asked to set. Queries look a display up by id and answer empty or zero for
 * unknown ids. beginConfiguration either refuses (canBegin false) or returns a Configuration bound
 * to the shared Record and the completion code current at that moment. Tests change the table,
 * main, canBegin or completionCode between calls and read the record afterwards.
 */
#pragma once

#include "platform/x11/display_services.h"

#include <QMap>

#include <memory>
#include <optional>
#include <vector>

namespace ryn::test {

// Display services that answer from a table and record what a configuration is asked to do.
struct FakeDisplays final : DisplayServices {
    struct Fake {
        quint32 id = 0;
        bool builtIn = false;
        // An empty current or modes makes the matching query report none, as it would for a
        // display without mode data.
        std::optional<Mode> current;
        QSize pixels;
        quint32 mirrors = 0;
        std::optional<std::vector<Mode>> modes;
    };

    // Shared through a shared_ptr, so every configuration writes into the same maps and the count
    // survives after the configuration is gone.
    struct Record {
        QMap<quint32, qint32> modes;
        QMap<quint32, quint32> mirrors;
        int completions = 0;
    };

    struct Configuration final : DisplayServices::Configuration {
        Record& record;
        // Fixed at creation: changing completionCode later does not affect a configuration already
        // begun.
        int code;
        Configuration(Record& r, int c) : record(r), code(c) {}
        void setMode(quint32 display, qint32 mode) override { record.modes[display] = mode; }
        void setMirror(quint32 display, quint32 source) override { record.mirrors[display] = source; }
        int complete() override
        {
            ++record.completions;
            return code;
        }
    };

    // A display of that size whose current mode is id * 100, offering it and 1024 × 768
    // (id * 100 + 1).
    static Fake fake(quint32 id, int width, int height, quint32 mirrors = 0, bool builtIn = false)
    {
        // Display 2 of 1920 × 1080, for example, has current mode 200 and offers 200 and 201 (1024
        // × 768).
        return {id, builtIn, mode(id * 100, width, height), QSize(width, height), mirrors,
                std::vector<Mode>{mode(qint32(id * 100), width, height), mode(qint32(id * 100 + 1), 1024, 768)}};
    }

    static Mode mode(quint32 id, int width, int height, double refresh = 60, bool usable = true)
    {
        return {qint32(id), width, height, refresh, usable};
    }

    std::vector<Fake> displays;
    quint32 main = 0;
    bool canBegin = true;
    int completionCode = 0;
    std::shared_ptr<Record> record = std::make_shared<Record>();

    // Linear search that returns the first display with the id, or null; with duplicate ids the
    // later ones are never seen.
    const Fake* find(quint32 id) const
    {
        for (const Fake& d : displays) {
            if (d.id == id)
                return &d;
        }
        return nullptr;
    }

    std::vector<quint32> activeDisplays() override
    {
        std::vector<quint32> ids;
        for (const Fake& d : displays)
            ids.push_back(d.id);
        return ids;
    }
    bool isBuiltIn(quint32 id) override { return find(id) && find(id)->builtIn; }
    bool isMain(quint32 id) override { return id == main; }
    quint32 mainDisplay() override { return main; }
    std::optional<Mode> currentMode(quint32 id) override { return find(id) ? find(id)->current : std::nullopt; }
    QSize pixelSize(quint32 id) override { return find(id) ? find(id)->pixels : QSize(); }
    quint32 mirrorsDisplay(quint32 id) override { return find(id) ? find(id)->mirrors : 0; }
    std::optional<std::vector<Mode>> allModes(quint32 id) override { return find(id) ? find(id)->modes : std::nullopt; }
    std::unique_ptr<DisplayServices::Configuration> beginConfiguration() override
    {
        // A null configuration is how the manager learns it cannot open one.
        if (!canBegin)
            return nullptr;
        return std::make_unique<Configuration>(*record, completionCode);
    }
};

} // namespace ryn::test
