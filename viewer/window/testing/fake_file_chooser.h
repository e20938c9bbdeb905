#pragma once

#include "viewer/window/file_chooser.h"

#include <QStringList>

#include <optional>

namespace ryn::test {

// Answers every file question at once with the path set beforehand, or as a cancel when none is
// set; records the prompts it was asked with.
class FakeFileChooser : public FileChooser {
public:
    void chooseFile(QWindow*, const QString& prompt, Chosen chosen) override
    {
        prompts << prompt;
        chosen(answer);
    }

    std::optional<QString> answer;
    QStringList prompts;
};

} // namespace ryn::test
