// Placeholder until device start-up lands: no device is ever opened.
#include "app/monitor/DeviceMonitor.h"

#include "platform/System.h"

CDeviceMonitor::CDeviceMonitor(platform::IWindow& mainWnd) : m_mainWnd(mainWnd) {}
CDeviceMonitor::~CDeviceMonitor() = default;
int CDeviceMonitor::StartDevice() { return 0; }
void CDeviceMonitor::SelectWaveDevice() {}
bool CDeviceMonitor::HandleMessage(platform::MessageId, platform::WParam, platform::LParam, platform::LResult&) { return false; }
void CDeviceMonitor::OnTimer(uint32_t) {}
void CDeviceMonitor::StopThreadForDestroy() {}
void CDeviceMonitor::ReleaseForDestroy() {}
bool CDeviceMonitor::MonitorPass() { return false; }
void CDeviceMonitor::MonitorLoop() {}
bool IsGatewayModel(int32_t productId) { return productId == 49808 || productId == 49809 || productId == 50076; }
