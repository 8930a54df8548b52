// Dialog resources as data: one description serves the Qt platform (which
// lays it out, converting dialog units with the dialog font's base units)
// and the simulated one (which keeps an id-to-state map).
#pragma once

#include <string>
#include <vector>

#include "platform/Types.h"

namespace platform {

enum class ControlKind {
    PushButton,
    DefPushButton,
    RadioButton,   // automatic radio button
    GroupBox,
    Static,        // left-aligned static text
    StaticCenter,
    Edit,
    ReadOnlyEdit,
    ListBox,
    Slider,        // horizontal track bar
};

// Horizontal alignment of a control's text (edit boxes and static texts).
enum class TextAlign { Left, Center, Right };

inline constexpr int kNoId = -1;

struct ControlTemplate {
    int id = kNoId;          // kNoId for static labels and group boxes without id
    ControlKind kind = ControlKind::Static;
    std::string text;
    int x = 0, y = 0, cx = 0, cy = 0;  // dialog units
    bool visible = true;
    bool enabled = true;
    bool tabStop = false;
    bool group = false;      // starts a group (radio buttons)
    bool multiline = false;  // edit controls
    int maxLength = 0;       // edit controls; 0 = toolkit default
    TextAlign align = TextAlign::Left;  // StaticCenter is always centred
};

struct DialogTemplate {
    int id = 0;
    std::string title;
    int cx = 0, cy = 0;      // dialog units
    Font font;               // the dialog font; fixes the dialog units
    bool systemMenu = true;
    bool minimizeBox = false;
    bool appWindow = false;  // shown in the task bar
    std::vector<ControlTemplate> controls;

    const ControlTemplate* Find(int controlId) const
    {
        for (const auto& c : controls)
            if (c.id == controlId) return &c;
        return nullptr;
    }
};

}  // namespace platform
