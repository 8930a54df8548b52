// The Qt desktop's platform services, owned together. Create after the
// QApplication and install with platform::Install(MakeServices()).
#pragma once

#include "platform/Platform.h"
#include "platform/StdThread.h"
#include "platform/qt/QtSystem.h"
#include "platform/qt/QtUi.h"

namespace platform::qt {

class QtPlatform {
public:
    QtPlatform() = default;
    QtPlatform(const QtPlatform&) = delete;
    QtPlatform& operator=(const QtPlatform&) = delete;

    // ui, settings, process, uuid and threads; the sound and client link
    // services come from their own implementations.
    Services MakeServices();
    QtUi& Ui() { return m_ui; }

private:
    QtUi m_ui;
    QtSettings m_settings;
    QtProcess m_process;
    QtUuid m_uuid;
    StdThreads m_threads;
};

}  // namespace platform::qt
