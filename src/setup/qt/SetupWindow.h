// The launcher's one window: the memo, the country combo box and the three
// buttons, laid out in pixels.
#pragma once

#include <QWidget>

#include "setup/SetupForm.h"

class QComboBox;
class QPushButton;

namespace setup {

class SetupWindow final : public QWidget {
public:
    explicit SetupWindow(ILauncher& launcher, QWidget* parent = nullptr);

    // The combo box item the user picked; -1 once text is typed into the field.
    int SelectedItem() const { return m_nSelectedItem; }

private:
    void CreateMemo();
    void CreateComboBox();
    QPushButton* CreateButton(const char* name, std::string_view caption, int top);

    SetupForm m_form;
    QComboBox* m_pComboBox = nullptr;
    int m_nSelectedItem = 0;
};

}  // namespace setup
