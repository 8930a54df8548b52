/*
 * Builds the launcher window in Qt at fixed pixel positions: a read-only memo, an editable combo
 * box filled from kCountryItems, and three buttons wired to SetupForm. m_nSelectedItem follows the
 * combo box's signals: it holds the index of the item picked and becomes -1 once the user types,
 * and Install passes it to InstDriverClick, which chooses the installer by that index. The
 * constructor must create the combo box before it sets the tab order, which uses m_pComboBox.
 */
#include "setup/qt/SetupWindow.h"

#include <QComboBox>
#include <QFont>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRect>
#include <QString>
#include <QStyledItemDelegate>
#include <QTextDocument>

#include "platform/qt/QtFonts.h"
#include "setup/CountryList.h"

namespace setup {
namespace {

// Geometry in pixels.
constexpr QPoint FORM_POS{207, 114};
constexpr QSize FORM_CLIENT_SIZE{387, 286};
constexpr QRect MEMO_RECT{16, 16, 361, 97};
constexpr QRect COMBO_RECT{32, 120, 321, 31};
// Eight rows of 23 pixels: the rows alone take 8 × 23 = 184 pixels before the list scrolls.
constexpr int COMBO_ITEM_HEIGHT = 23;
constexpr int COMBO_DROP_DOWN_ROWS = 8;
// Buttons 33 high at tops 160, 200 and 240 leave gaps of 7 pixels; Exit ends at 273, inside the
// 286-pixel client height.
constexpr int BUTTON_LEFT = 32;
constexpr QSize BUTTON_SIZE{321, 33};
constexpr int INSTALL_TOP = 160;
constexpr int MANUAL_TOP = 200;
constexpr int EXIT_TOP = 240;

// Font heights in pixels.
constexpr int FORM_FONT_PX = 13;
constexpr int MEMO_FONT_PX = 13;
constexpr int COMBO_FONT_PX = 16;
constexpr int BUTTON_FONT_PX = 16;

QString ToQString(std::string_view text)
{
    // The explicit size means the view need not end in a null character.
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// Heights are set in pixels rather than points, so they do not follow the screen's DPI.
QFont PixelFont(const char* family, int pixels, QFont::Weight weight = QFont::Normal, bool italic = false)
{
    QFont font(QString::fromLatin1(family));
    font.setPixelSize(pixels);
    font.setWeight(weight);
    font.setItalic(italic);
    return font;
}

// The drop-down list's rows at a fixed height, whatever the style's menu rows.
class FixedHeightDelegate final : public QStyledItemDelegate {
public:
    FixedHeightDelegate(int height, QObject* parent) : QStyledItemDelegate(parent), m_height(height) {}

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        // Keeps the style's width and overrides only the height.
        return {QStyledItemDelegate::sizeHint(option, index).width(), m_height};
    }

private:
    int m_height;
};

}  // namespace

// CustomizeWindowHint shows only the hints listed: title, system menu, minimize and close, with no
// maximize button.
SetupWindow::SetupWindow(ILauncher& launcher, QWidget* parent)
    : QWidget(parent,
              Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                  Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint),
      m_form(launcher)
{
    // The families named below ("Verdana", "Arial", ...) map to installed faces.
    platform::qt::InstallFontSubstitutions();
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(ToQString(kFormCaption));
    setFont(PixelFont("Verdana", FORM_FONT_PX));
    // Single border: the client area keeps its size.
    setFixedSize(FORM_CLIENT_SIZE);
    move(FORM_POS);

    // The window's background takes the button face colour; autoFill below is what makes the
    // widget paint it.
    QPalette face = palette();
    face.setColor(QPalette::Window, face.color(QPalette::Button));
    setPalette(face);
    setAutoFillBackground(true);

    // The combo box must exist before the tab order below is set, since setTabOrder uses
    // m_pComboBox.
    CreateMemo();
    CreateComboBox();
    QPushButton* install = CreateButton("InstDriver", kInstallCaption, INSTALL_TOP);
    QPushButton* manual = CreateButton("OpenMneu", kManualCaption, MANUAL_TOP);
    QPushButton* exitCmd = CreateButton("ExitCmd", kExitCaption, EXIT_TOP);
    install->setLayoutDirection(Qt::LeftToRight);

    // m_nSelectedItem is read at click time, so Install sees the latest pick, or -1 after typing.
    connect(install, &QPushButton::clicked, this, [this] { m_form.InstDriverClick(m_nSelectedItem); });
    connect(manual, &QPushButton::clicked, this, [this] { m_form.OpenMneuClick(); });
    // ExitCmdClick does not return; the process ends inside this slot.
    connect(exitCmd, &QPushButton::clicked, this, [this] { m_form.ExitCmdClick(); });

    // Tab order: Install, User's Manual, Exit, then the combo box.
    setTabOrder(install, manual);
    setTabOrder(manual, exitCmd);
    setTabOrder(exitCmd, m_pComboBox);
    install->setFocus();
}

void SetupWindow::CreateMemo()
{
    auto* memo = new QPlainTextEdit(this);
    memo->setObjectName(QStringLiteral("Memo1"));
    memo->setGeometry(MEMO_RECT);
    memo->setFont(PixelFont("Arial", MEMO_FONT_PX, QFont::Bold, true));
    memo->setReadOnly(true);
    memo->setFrameShape(QFrame::NoFrame);
    // Without focus the memo stays out of the Tab chain set in the constructor.
    memo->setFocusPolicy(Qt::NoFocus);
    memo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    memo->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    memo->document()->setDocumentMargin(1);

    QPalette face = memo->palette();
    // Base is the colour of the text area; it matches the window's face colour.
    face.setColor(QPalette::Base, face.color(QPalette::Button));
    memo->setPalette(face);

    QString text;
    // The lines are joined with '\n' and nothing follows the last one: six lines give five line
    // breaks, with trailing spaces kept.
    for (std::string_view line : kMemoLines) {
        if (!text.isEmpty())
            text += QLatin1Char('\n');
        text += ToQString(line);
    }
    memo->setPlainText(text);
}

void SetupWindow::CreateComboBox()
{
    m_pComboBox = new QComboBox(this);
    m_pComboBox->setObjectName(QStringLiteral("ComboBox1"));
    m_pComboBox->setGeometry(COMBO_RECT);
    m_pComboBox->setFont(PixelFont("Arial Black", COMBO_FONT_PX, QFont::Black));
    m_pComboBox->setEditable(true);
    // Typed text is only text: it never becomes an item, and no completion
    // quietly turns it into one.
    m_pComboBox->setInsertPolicy(QComboBox::NoInsert);
    m_pComboBox->setCompleter(nullptr);
    m_pComboBox->setMaxVisibleItems(COMBO_DROP_DOWN_ROWS);
    // The delegate has the combo box as parent, so it is deleted with it.
    m_pComboBox->setItemDelegate(new FixedHeightDelegate(COMBO_ITEM_HEIGHT, m_pComboBox));
    for (const CountryItem& item : kCountryItems)
        m_pComboBox->addItem(ToQString(item.text));
    // Item 0 is selected at start, so Install starts item 0's installer if the combo box is never
    // touched.
    m_pComboBox->setCurrentIndex(0);
    m_nSelectedItem = m_pComboBox->currentIndex();

    // An item picked from the list (or by the arrow keys, or Enter on an
    // item's exact text) is selected; typing leaves no item selected.
    connect(m_pComboBox, &QComboBox::currentIndexChanged, this, [this](int index) { m_nSelectedItem = index; });
    // activated is needed as well: after typing, picking the item that is still current does not
    // change the index, and only activated sets it back from -1.
    connect(m_pComboBox, &QComboBox::activated, this, [this](int index) { m_nSelectedItem = index; });
    // textEdited fires only on the user's edits, not on text set by the program, so choosing an
    // item does not reset the selection.
    connect(m_pComboBox->lineEdit(), &QLineEdit::textEdited, this, [this] { m_nSelectedItem = -1; });
}

QPushButton* SetupWindow::CreateButton(const char* name, std::string_view caption, int top)
{
    auto* button = new QPushButton(ToQString(caption), this);
    button->setObjectName(QString::fromLatin1(name));
    button->setGeometry(QRect(QPoint(BUTTON_LEFT, top), BUTTON_SIZE));
    button->setFont(PixelFont("Times New Roman", BUTTON_FONT_PX, QFont::Bold));
    return button;
}

}  // namespace setup
