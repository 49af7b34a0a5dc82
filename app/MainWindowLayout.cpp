// The controls of the main window, their captions, initial states and places.
#include <QButtonGroup>
#include <QCheckBox>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/MainWindow.h"
#include "app/PictureButton.h"
#include "app/Pictures.h"

namespace tarnvale {

namespace {

// The preferred width; FitToScreen narrows it only when the screen's available width, less the
// frame, is smaller.
constexpr int kWindowWidth = 580;  // in pixels
// The footer is given this fixed height so that swapping the buttons for the progress bar never
// resizes the window; BuildControls adds it to naturalHeight_ as a constant.
constexpr int kFooterHeight = 76;  // in pixels; the same with buttons and with the progress bar
constexpr int kMargin = 12;        // in pixels

// Sets the object name and returns the same pointer, so a widget can be created and named in one
// expression.
template <typename T>
T* Named(T* widget, const char* name) {
    widget->setObjectName(QString::fromLatin1(name));
    return widget;
}

// A sunken horizontal line. BuildControls also builds one without a parent, only to measure its
// height.
QFrame* Rule(QWidget* parent) {
    auto* rule = new QFrame(parent);
    rule->setFrameShape(QFrame::HLine);
    rule->setFrameShadow(QFrame::Sunken);
    return rule;
}

// A read-only box or a "..." button shows a plain frame in the highlight colour while it has
// the focus, which the style draws for neither.
void MarkFocus(QWidget* widget) {
    // The selector uses the widget's own class name, so a QToolButton gets "QToolButton:focus {
    // ... }" and the frame applies only while that widget has the focus.
    const QString kind = QString::fromLatin1(widget->metaObject()->className());
    widget->setStyleSheet(QStringLiteral("%1:focus { border: 2px solid palette(highlight); "
                                         "border-radius: 2px; }")
                              .arg(kind));
}

// Fills the background white and sets black text explicitly, so the band looks the same under any
// system palette.
QWidget* WhiteBand(QWidget* parent, const char* name) {
    auto* band = Named(new QWidget(parent), name);
    band->setAutoFillBackground(true);
    QPalette palette = band->palette();
    palette.setColor(QPalette::Window, Qt::white);
    palette.setColor(QPalette::WindowText, Qt::black);
    band->setPalette(palette);
    return band;
}

// Sizing by the device-independent size keeps a high-DPI picture at its logical size: a 64x64
// pixmap at ratio 2 gives a 32x32 label.
QLabel* PictureLabel(QWidget* parent, const char* name, const QPixmap& picture) {
    auto* label = Named(new QLabel(parent), name);
    label->setPixmap(picture);
    label->setFixedSize(picture.deviceIndependentSize().toSize());
    return label;
}

// A radio group whose item indexes are the values of the option it sets.
QGroupBox* RadioGroup(QWidget* parent, const char* name, const QString& caption,
                      const QStringList& items, int columns, QButtonGroup*& group) {
    auto* box = Named(new QGroupBox(caption, parent), name);
    auto* grid = new QGridLayout(box);
    group = new QButtonGroup(box);
    // Ceiling division, with items filled column by column: 3 items in 2 columns give 2 rows, with
    // items 0 and 1 in column 0 and item 2 at the top of column 1.
    const int rows = static_cast<int>((items.size() + columns - 1) / columns);
    for (int i = 0; i < items.size(); ++i) {
        auto* item = new QRadioButton(items[i], box);
        item->setObjectName(QStringLiteral("%1Item%2").arg(QString::fromLatin1(name)).arg(i));
        // The button id is the item index, so checkedId() is the option's value; it stays -1 until
        // an item is checked.
        group->addButton(item, i);
        grid->addWidget(item, i % rows, i / rows);
    }
    // The stretch row below the last item keeps the items at the top when the group is taller than
    // they need.
    grid->setRowStretch(rows, 1);
    return box;
}

}  // namespace

// Stacks header, rule, scrolling body, rule and footer with no spacing or margins. It then records
// naturalHeight_, which FitToScreen uses as the height to aim for.
void TMain::BuildControls() {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    QWidget* header = BuildHeader();
    outer->addWidget(header);
    outer->addWidget(Rule(this));

    // The controls between header and footer scroll when the screen is too small for them, so
    // that Update and Cancel never fall off it.
    auto* inside = Named(new QWidget, "pnlBody");
    auto* body = new QVBoxLayout(inside);
    body->setContentsMargins(kMargin, kMargin - 4, kMargin, kMargin);
    body->setSpacing(8);
    body->addWidget(BuildCounters());
    body->addWidget(BuildFindingsLine());
    body->addWidget(BuildInformation());
    body->addWidget(BuildPaths());
    body->addWidget(BuildOptions());
    // The body scrolls only vertically, and widgetResizable makes its contents follow the
    // viewport's width.
    body_ = Named(new QScrollArea(this), "scrBody");
    body_->setFrameShape(QFrame::NoFrame);
    body_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    body_->setWidgetResizable(true);
    body_->setWidget(inside);
    // Stretch factor 1 gives the body all the height that is gained or lost, so the header and
    // footer keep their sizes.
    outer->addWidget(body_, 1);

    outer->addWidget(Rule(this));
    outer->addWidget(BuildFooter());

    // A word-wrapped label's height depends on its width, so heightForWidth is used at the window
    // width when available; otherwise it returns -1 and the size hint is used.
    auto heightAt = [](QWidget* widget, int width) {
        const int height = widget->hasHeightForWidth() ? widget->heightForWidth(width) : -1;
        return height >= 0 ? height : widget->sizeHint().height();
    };
    // A parentless rule is measured because the rules in the layout have not been laid out yet.
    const int ruleHeight = Rule(nullptr)->sizeHint().height();
    // With zero spacing and zero outer margins, these four parts are the whole height of the
    // window's contents.
    naturalHeight_ = heightAt(header, kWindowWidth) + heightAt(inside, kWindowWidth) +
                     2 * ruleHeight + kFooterHeight;
}

// Clamps the fixed size to the screen's available area less the window frame, then centres the
// framed window on that area.
void TMain::FitToScreen() {
    // screen() can be null before the window is shown; the primary screen is used then, and with
    // no screen at all the natural size is kept.
    const QScreen* screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
    if (screen == nullptr) {
        setFixedSize(kWindowWidth, naturalHeight_);
        return;
    }
    const QRect available = screen->availableGeometry();
    // The title bar and borders come on top; until the window manager has framed the window,
    // allow for a generous title bar.
    const QSize frame = isVisible() && frameGeometry().size() != size()
                            ? frameGeometry().size() - size()
                            : QSize(8, 36);
    // Example: with 1366x728 available, an 8x36 frame and a natural height of 800, the window
    // becomes 580x692 and the body scrolls.
    setFixedSize(std::min(kWindowWidth, available.width() - frame.width()),
                 std::min(naturalHeight_, available.height() - frame.height()));
    // The rectangle includes the frame, so the centring allows for the title bar, and move()
    // places its top-left corner.
    QRect placed(QPoint(0, 0), size() + frame);
    placed.moveCenter(available.center());
    move(placed.topLeft());
}

// Fitted again once shown, when the real frame size and the screen the window landed on are known.
void TMain::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    FitToScreen();
}

QWidget* TMain::BuildHeader() {
    QWidget* band = WhiteBand(this, "pnlHeader");
    auto* row = new QHBoxLayout(band);
    row->setContentsMargins(kMargin + 4, 8, kMargin, 8);
    auto* texts = new QVBoxLayout;
    auto* heading =
        Named(new QLabel(QStringLiteral("Updating UPS shipping costs to Order Manager"), band),
              "lblHeading");
    // The heading is bold and one point larger than the default label font.
    QFont bold = heading->font();
    bold.setBold(true);
    bold.setPointSizeF(bold.pointSizeF() + 1);
    heading->setFont(bold);
    auto* text = Named(new QLabel(QStringLiteral("Select the appropriate UPS data file and choose "
                                                 "the update options.  Select Update to process "
                                                 "the data or Cancel to quit."),
                                  band),
                       "lblText");
    text->setWordWrap(true);
    texts->addWidget(heading);
    texts->addWidget(text);
    texts->addStretch();
    texts->setContentsMargins(8, 4, 0, 0);
    row->addLayout(texts, 1);
    row->addWidget(PictureLabel(band, "ImgHeader", HeaderPicture(devicePixelRatioF())), 0,
                   Qt::AlignVCenter);
    return band;
}

QWidget* TMain::BuildCounters() {
    auto* strip = new QWidget(this);
    auto* row = new QHBoxLayout(strip);
    row->setContentsMargins(0, 0, 0, 0);
    // These three arrays and counters_ are indexed together; keep them in the same order, since
    // counters_[i] receives the i-th panel's number label.
    const char* panels[] = {"pnlTrans", "pnlShipments", "pnlMissing", "pnlReturns", "pnlAdjmnts"};
    const char* labels[] = {"lblTrans", "lblShipments", "lblMissing", "lblReturns", "lblAdjmnts"};
    const QString captions[] = {QStringLiteral(" Trans "), QStringLiteral(" Shipments "),
                                QStringLiteral(" Missing "), QStringLiteral(" Returns "),
                                QStringLiteral(" Adjmnts")};
    for (size_t i = 0; i < counters_.size(); ++i) {
        auto* panel = Named(new QGroupBox(captions[i], strip), panels[i]);
        auto* inside = new QVBoxLayout(panel);
        inside->setContentsMargins(6, 2, 8, 4);
        auto* number = Named(new QLabel(QStringLiteral("0"), panel), labels[i]);
        QFont bold = number->font();
        bold.setBold(true);
        bold.setPointSizeF(bold.pointSizeF() + 1);
        number->setFont(bold);
        number->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        inside->addWidget(number);
        row->addWidget(panel, 1);
        counters_[i] = number;
    }
    return strip;
}

// Under the counters: how many findings the last run had, the way to their CSV, and their
// thresholds. The line keeps its height and its buttons their places whatever is shown.
QWidget* TMain::BuildFindingsLine() {
    // The label stretches to fill the line. Because the findings button keeps its size while
    // hidden, the thresholds button never moves.
    auto* strip = Named(new QWidget(this), "pnlFindings");
    auto* row = new QHBoxLayout(strip);
    row->setContentsMargins(2, 0, 0, 0);
    lblFindings_ = Named(new QLabel(QStringLiteral("Findings: 0"), strip), "lblFindings");
    btnOpenFindings_ =
        Named(new QPushButton(QStringLiteral("Open findin&gs"), strip), "btnOpenFindings");
    btnOpenFindings_->setToolTip(
        QStringLiteral("Opens the findings (CSV) with the desktop's program for them"));
    // Without autoDefault, taking the focus does not make this button the dialog's default, which
    // is Update.
    btnOpenFindings_->setAutoDefault(false);
    QSizePolicy policy = btnOpenFindings_->sizePolicy();
    policy.setRetainSizeWhenHidden(true);
    btnOpenFindings_->setSizePolicy(policy);
    btnOpenFindings_->hide();
    btnFindingsSettings_ =
        Named(new QPushButton(QStringLiteral("Thre&sholds..."), strip), "btnFindingsSettings");
    btnFindingsSettings_->setToolTip(
        QStringLiteral("When a difference between the invoice and the store is a finding"));
    btnFindingsSettings_->setAutoDefault(false);
    row->addWidget(lblFindings_, 1);
    row->addWidget(btnOpenFindings_);
    row->addWidget(btnFindingsSettings_);
    return strip;
}

QWidget* TMain::BuildInformation() {
    auto* strip = new QWidget(this);
    auto* row = new QHBoxLayout(strip);
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(PictureLabel(strip, "ImgInfo", InfoSign(devicePixelRatioF())), 0, Qt::AlignTop);
    auto* info = Named(new QLabel(QStringLiteral("A valid Order Manager Store (database) is "
                                                 "required in order to update shipping costs.  "
                                                 "The directory and database must already exist "
                                                 "in order to begin updating.   "),
                                  strip),
                       "lblInfo");
    info->setWordWrap(true);
    row->addWidget(info, 1);
    return strip;
}

QWidget* TMain::BuildPaths() {
    auto* area = new QWidget(this);
    auto* grid = new QGridLayout(area);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(6);
    // Builds one row: a right-aligned caption, a read-only box that MarkFocus outlines, and an
    // optional "..." button. With no button the box spans columns 1 and 2.
    auto addRow = [&](int row, const char* labelName, const QString& caption, const char* editName,
                      QLabel*& label, QLineEdit*& edit, QToolButton** browse) {
        label = Named(new QLabel(caption, area), labelName);
        label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        edit = Named(new QLineEdit(area), editName);
        edit->setReadOnly(true);
        // The buddy makes the caption's Alt+letter move the focus to the box.
        label->setBuddy(edit);
        MarkFocus(edit);
        grid->addWidget(label, row, 0);
        if (browse == nullptr) {
            grid->addWidget(edit, row, 1, 1, 2);
            return;
        }
        *browse = Named(new QToolButton(area), (std::string(editName) + "Browse").c_str());
        (*browse)->setText(QStringLiteral("..."));
        (*browse)->setToolTip(QStringLiteral("Browse"));
        (*browse)->setFocusPolicy(Qt::StrongFocus);
        MarkFocus(*browse);
        grid->addWidget(edit, row, 1);
        grid->addWidget(*browse, row, 2);
    };
    addRow(0, "lblDB", QStringLiteral("&VUZU Database:"), "edtDB", lblDB_, edtDB_, &edtDBBrowse_);
    // What would make a run on this store go wrong or slow, on demand.
    btnCheck_ = Named(new QToolButton(area), "btnCheck");
    btnCheck_->setText(QStringLiteral("Chec&k"));
    btnCheck_->setToolTip(QStringLiteral("Check the store"));
    btnCheck_->setFocusPolicy(Qt::StrongFocus);
    MarkFocus(btnCheck_);
    // Check takes column 3 of the store row only; the rule below spans all four columns.
    grid->addWidget(btnCheck_, 0, 3);
    addRow(1, "lblCompany", QStringLiteral("Com&pany:"), "edtCompany", lblCompany_, edtCompany_,
           nullptr);
    grid->addWidget(Rule(area), 2, 0, 1, 4);
    addRow(3, "lblFile", QStringLiteral("UPS data f&ile:"), "edtFile", lblFile_, edtFile_,
           &edtFileBrowse_);
    addRow(4, "lblRptFile", QStringLiteral("&Report file:"), "edtRptFile", lblRptFile_, edtRptFile_,
           nullptr);
    grid->setColumnStretch(1, 1);
    return area;
}

QWidget* TMain::BuildOptions() {
    auto* area = new QWidget(this);
    auto* grid = new QGridLayout(area);
    grid->setContentsMargins(0, 0, 0, 0);
    // Item order sets the ids that TMain casts to FileKind, so it must follow that enum's values.
    // No item is checked here, so checkedId() is -1 until a data file is picked.
    rgFileType_ =
        RadioGroup(area, "rgFileType", QStringLiteral(" &File Type "),
                   {QStringLiteral("UPS Billing Center"), QStringLiteral("Billing Analysis Tool"),
                    QStringLiteral("UPS Mail Innovations")},
                   2, fileTypeItems_);
    rgReportOptions_ = RadioGroup(area, "rgReportOptions", QStringLiteral(" Report &Options "),
                                  {QStringLiteral("Update data"), QStringLiteral("Report only")}, 1,
                                  reportOptionItems_);
    // The first item of each group is the initial choice: "Update data" here, and "Update all"
    // below.
    reportOptionItems_->button(0)->setChecked(true);

    gbUpdateOptions_ =
        Named(new QGroupBox(QStringLiteral(" Update Optio&ns "), area), "gbUpdateOptions");
    auto* checks = new QVBoxLayout(gbUpdateOptions_);
    cbWeight_ =
        Named(new QCheckBox(QStringLiteral("Update &weight data"), gbUpdateOptions_), "cbWeight");
    cbAdjustments_ = Named(new QCheckBox(QStringLiteral("Apply ad&justments"), gbUpdateOptions_),
                           "cbAdjustments");
    cbWeight_->setChecked(true);
    cbAdjustments_->setChecked(true);
    checks->addWidget(cbWeight_);
    checks->addWidget(cbAdjustments_);
    checks->addStretch();

    rgDataOptions_ = RadioGroup(area, "rgDataOptions", QStringLiteral(" D&ata Options "),
                                {QStringLiteral("Update all"), QStringLiteral("0 or missing only")},
                                1, dataOptionItems_);
    dataOptionItems_->button(0)->setChecked(true);

    grid->addWidget(rgFileType_, 0, 0);
    grid->addWidget(rgReportOptions_, 0, 1);
    grid->addWidget(gbUpdateOptions_, 1, 0);
    grid->addWidget(rgDataOptions_, 1, 1);
    // The left column gets three parts of the spare width and the right two.
    grid->setColumnStretch(0, 3);
    grid->setColumnStretch(1, 2);
    return area;
}

QWidget* TMain::BuildFooter() {
    QWidget* band = Named(new QWidget(this), "pnlFooter");
    band->setFixedHeight(kFooterHeight);
    footerGrid_ = new QGridLayout(band);
    QGridLayout* grid = footerGrid_;
    grid->setContentsMargins(kMargin, 6, kMargin, 6);
    const qreal ratio = devicePixelRatioF();
    imgFooter_ = PictureLabel(band, "ImgFooter", FooterEmblem(ratio));
    lblStatus_ = Named(new QLabel(QStringLiteral("Ready...."), band), "lblStatus");
    lblStatus_->setWordWrap(true);
    lblStatus_->setTextFormat(Qt::PlainText);
    progressBar_ = Named(new QProgressBar(band), "ProgressBar");
    progressBar_->setTextVisible(false);
    btnHistory_ =
        Named(new PictureButton(QStringLiteral("&History..."), HistoryPicture(ratio), band),
              "btnHistory");
    // Update, Cancel, Done, History and Open report are all picture buttons with an Alt mnemonic
    // in their captions.
    btnUpdate_ = Named(new PictureButton(QStringLiteral("&Update"), UpdatePicture(ratio), band),
                       "btnUpdate");
    btnCancel_ = Named(new PictureButton(QStringLiteral("&Cancel"), CancelPicture(ratio), band),
                       "btnCancel");
    btnDone_ =
        Named(new PictureButton(QStringLiteral("&Done"), DonePicture(ratio), band), "btnDone");
    btnOpenReport_ =
        Named(new PictureButton(QStringLiteral("Open repor&t"), ReportPicture(ratio), band),
              "btnOpenReport");
    btnOpenReport_->setToolTip(QStringLiteral("Shows the report in the desktop's PDF viewer"));
    // Update is the default; Enter on another button that has the focus presses that one.
    btnUpdate_->setDefault(true);
    btnCancel_->setToolTip(QStringLiteral("Cancels batch processing"));
    btnDone_->setToolTip(QStringLiteral("Closes the program"));
    btnHistory_->setToolTip(
        QStringLiteral("Lists the runs that wrote into this store, and undoes one"));
    // Cancel and Done share one place; only one of them is ever shown. A hidden button keeps
    // its place, so that no other moves into it.
    const int buttonWidth =
        std::max({btnUpdate_->sizeHint().width(), btnCancel_->sizeHint().width(),
                  btnDone_->sizeHint().width(), btnHistory_->sizeHint().width(),
                  btnOpenReport_->sizeHint().width()});
    // All five buttons share the widest one's width, so the buttons that share a cell look alike.
    // Retaining their size while hidden stops the stretch column from taking their place.
    for (PictureButton* button : {btnHistory_, btnUpdate_, btnOpenReport_, btnCancel_, btnDone_}) {
        button->setFixedWidth(buttonWidth);
        QSizePolicy policy = button->sizePolicy();
        policy.setRetainSizeWhenHidden(true);
        button->setSizePolicy(policy);
    }

    // The emblem and the status label share cell (0,0) and are shown in turn; SetInputsEnabled and
    // KeepStatus re-add the status with other spans.
    grid->addWidget(imgFooter_, 0, 0, 2, 1, Qt::AlignLeft | Qt::AlignVCenter);
    grid->addWidget(lblStatus_, 0, 0, 1, 5, Qt::AlignBottom);
    grid->addWidget(progressBar_, 1, 0, 1, 5, Qt::AlignTop);
    grid->addWidget(btnHistory_, 0, 2, 2, 1);
    // Update and Open report share column 3, and Cancel and Done share column 4; only one of each
    // pair is visible.
    grid->addWidget(btnUpdate_, 0, 3, 2, 1);
    grid->addWidget(btnOpenReport_, 0, 3, 2, 1);
    grid->addWidget(btnCancel_, 0, 4, 2, 1);
    grid->addWidget(btnDone_, 0, 4, 2, 1);
    // The empty stretch column pushes the buttons to the right edge.
    grid->setColumnStretch(1, 1);

    // At the start the footer shows the emblem, History, Update and Cancel. Update stays disabled
    // until EnableUpdate finds both a store and a data file.
    lblStatus_->hide();
    progressBar_->hide();
    btnUpdate_->setEnabled(false);
    btnDone_->hide();
    btnOpenReport_->hide();
    return band;
}

}  // namespace tarnvale
