#include "app/KR615.h"

#include "app/KR615Dlg.h"
#include "app/Resources.h"
#include "platform/Platform.h"
#include "platform/Session.h"
#include "platform/Ui.h"

CKR615App theApp;

bool CKR615App::InitInstance()
{
    platform::IUi* ui = platform::Get().ui;
    if (!ui) return false;
    // A running copy, shown or hidden in the notification area, holds the
    // title as its key; this copy then ends without a word and leaves the
    // other one as it is.
    if (!ui->ClaimSingleInstance(kAppTitle)) return false;

    CKR615Dlg dlg;
    auto window = ui->CreateDialogWindow(MainDialogTemplate(), dlg, nullptr);
    if (!window) return false;
    // The session's requests to end and the resume from suspend reach the
    // window once it is set up; a request that came earlier waits till then.
    const platform::Services& services = platform::Get();
    if (services.endRequests) services.endRequests->Deliver(*window);
    if (services.power) services.power->Deliver(*window);
    ui->RunModal(*window);
    return false;
}

int RunKR615()
{
    theApp.InitInstance();
    return 0;
}
