/*
 * Lends out pointers to its own members, so the Services stay valid only while this object lives.
 */
#include "platform/qt/QtPlatform.h"

namespace platform::qt {

Services QtPlatform::MakeServices()
{
    Services s;
    s.ui = &m_ui;
    s.settings = &m_settings;
    s.process = &m_process;
    s.uuid = &m_uuid;
    s.threads = &m_threads;
    return s;
}

}  // namespace platform::qt
