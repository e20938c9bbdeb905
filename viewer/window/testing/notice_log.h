#pragma once

#include "viewer/window/remote_screen_model.h"

#include <QObject>
#include <QStringList>

namespace ryn::test {

// The notices a window's model showed, in order, blanks left out. The same text shown again while
// it still shows is one notice.
class NoticeLog : public QObject {
public:
    explicit NoticeLog(RemoteScreenModel& model)
    {
        connect(&model, &RemoteScreenModel::noticeChanged, this, [this, &model] {
            if (!model.notice().isEmpty())
                shown << model.notice();
        });
    }
    QStringList shown;
};

} // namespace ryn::test
