#include "app/screens/settings/TemplateChangeSheet.h"

#include "app/design/Format.h"
#include "app/design/RoundedPanel.h"
#include "app/design/Scheme.h"
#include "app/design/ScreenFocus.h"
#include "app/design/SymbolGlyph.h"
#include "app/design/TextButton.h"
#include "app/design/TokenLabel.h"
#include "app/design/VeskFonts.h"
#include "app/design/VeskGhostButton.h"
#include "app/design/VeskPrimaryButton.h"
#include "app/screens/settings/TemplateChangeTexts.h"

#include <QEvent>

#include <algorithm>
#include <iterator>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace vesk {
namespace {

// An example path on one line, shortened at its head so the file name stays in view; it can be
// selected for copying, and its tooltip holds the whole path.
class PathLine : public QLabel {
public:
    PathLine(const QString& path, QWidget* parent) : QLabel(parent), path_(path)
    {
        setObjectName(QStringLiteral("examplePath"));
        setFont(veskFont(fonts::mono, 12));
        setTextFormat(Qt::PlainText);
        setTextInteractionFlags(Qt::TextSelectableByMouse);
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
        setMinimumHeight(QFontMetrics(font()).height());
        setToolTip(format::plainToolTip(path_));
        recolor();
        setText(path_);
    }
    QString path() const { return path_; }
    void setPath(const QString& path)
    {
        if (path == path_) return;
        path_ = path;
        setToolTip(format::plainToolTip(path_));
        setText(QFontMetricsF(font()).elidedText(path_, Qt::ElideLeft, width()));
    }

protected:
    void resizeEvent(QResizeEvent* e) override
    {
        QLabel::resizeEvent(e);
        setText(QFontMetricsF(font()).elidedText(path_, Qt::ElideLeft, width()));
    }
    void changeEvent(QEvent* e) override
    {
        QLabel::changeEvent(e);
        if (e->type() == QEvent::PaletteChange && !recoloring_) recolor();
    }

private:
    void recolor()
    {
        recoloring_ = true;
        QPalette pal = palette();
        pal.setColor(QPalette::WindowText, color(Token::textSecondary, schemeOf(this)));
        setPalette(pal);
        recoloring_ = false;
    }
    QString path_;
    bool recoloring_ = false;
};

// A row of the example box: its label, the example path and, for a "Now" row, the libraries
// whose files lie in that layout below the path.
QWidget* layoutRow(const QString& label, const QString& path, QWidget* parent, QLabel*& line,
                   const QString& libraries = {}, TokenLabel** librariesLabel = nullptr)
{
    auto* row = new QWidget(parent);
    auto* h = new QHBoxLayout(row);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(10);
    auto* name = new TokenLabel(label, veskFont(fonts::sans, 11, QFont::DemiBold), Token::textFaint, row);
    name->setFixedWidth(30);
    line = new PathLine(path, row);
    if (libraries.isEmpty()) {
        h->addWidget(name, 0, Qt::AlignVCenter);
        h->addWidget(line, 1, Qt::AlignVCenter);
        return row;
    }
    h->addWidget(name, 0, Qt::AlignTop);
    auto* column = new QVBoxLayout;
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(2);
    column->addWidget(line);
    auto* names = new TokenLabel(libraries, veskFont(fonts::sans, 11), Token::textMuted, row);
    names->setObjectName(QStringLiteral("nowLibraries"));
    names->setWordWrap(TemplateChangeSheet::kWidth - 56 - 28 - 40, Qt::AlignLeft | Qt::AlignTop);
    column->addWidget(names);
    h->addLayout(column, 1);
    if (librariesLabel) *librariesLabel = names;
    return row;
}

} // namespace

TemplateChangeSheet::TemplateChangeSheet(AppState& state, LayoutChange::Pending pending, QWidget* parent)
    : QDialog(parent), state_(state), pending_(std::move(pending))
{
    setObjectName(QStringLiteral("TemplateChangeSheet"));
    setWindowTitle(TemplateChangeTexts::title(pending_.finishing));
    setWindowModality(Qt::WindowModal);
    setFixedWidth(kWidth);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(28, 28, 28, 28);
    column->setSpacing(18);

    title_ = new TokenLabel(TemplateChangeTexts::title(pending_.finishing), veskFont(fonts::serif, 26),
                            Token::textPrimary, this);
    title_->setObjectName(QStringLiteral("sheetTitle"));
    column->addWidget(title_);

    explanation_ = new TokenLabel(TemplateChangeTexts::explanation(static_cast<int>(pending_.affected.size()),
                                                                   pending_.finishing),
                                  veskFont(fonts::sans, 13.5), Token::textMuted, this);
    explanation_->setObjectName(QStringLiteral("explanation"));
    explanation_->setWordWrap(kWidth - 56, Qt::AlignLeft | Qt::AlignTop);
    column->addWidget(explanation_);

    // The example box: the raised fill, no border, radius 10.
    auto* box = new RoundedPanel({Token::raised, 1, std::nullopt, 1, 10, 1, {}}, this);
    box->setObjectName(QStringLiteral("exampleBox"));
    auto* rows = new QVBoxLayout(box);
    rows->setContentsMargins(14, 14, 14, 14);
    rows->setSpacing(8);
    exampleBox_ = box;
    // The "Now" rows go first; refresh() puts them in.
    QWidget* newRow = layoutRow(QStringLiteral("New"), QString::fromStdString(pending_.pathTemplate.examplePath()), box, newPath_);
    newRow->setObjectName(QStringLiteral("newRow"));
    rows->addWidget(newRow);
    column->addWidget(box);

    auto* buttons = new QVBoxLayout;
    buttons->setSpacing(10);
    auto* reorganize = new VeskPrimaryButton(TemplateChangeTexts::reorganizeTitle(0), this);
    reorganize->setObjectName(QStringLiteral("reorganizeButton"));
    ScreenFocus::markConsequential(*reorganize); // moves every library's files too
    reorganize->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    reorganize_ = reorganize;
    auto* newOnly = new VeskGhostButton(QStringLiteral("Use for new imports only"), 13, this);
    newOnly->setObjectName(QStringLiteral("newImportsOnlyButton"));
    ScreenFocus::markConsequential(*newOnly); // saves the layout for the imports to come
    newOnly->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    newImportsOnly_ = newOnly;
    cancel_ = new TextButton(QStringLiteral("Cancel"), veskFont(fonts::sans, 13), Token::textMuted, this);
    cancel_->setObjectName(QStringLiteral("cancelButton"));
    buttons->addWidget(reorganize_);
    buttons->addWidget(newImportsOnly_);
    buttons->addWidget(cancel_, 0, Qt::AlignHCenter);
    column->addLayout(buttons);

    note_ = new QWidget(this);
    note_->setObjectName(QStringLiteral("notMountedNote"));
    auto* noteRow = new QHBoxLayout(note_);
    noteRow->setContentsMargins(0, 0, 0, 0);
    noteRow->setSpacing(6);
    noteRow->addWidget(new SymbolGlyph(QStringLiteral("externaldrive.badge.xmark"), 11.5, Token::textFaint, QSize(16, 16),
                                       note_),
                       0, Qt::AlignTop);
    noteText_ = new TokenLabel(QString(), veskFont(fonts::sans, 11.5), Token::textFaint, note_);
    noteText_->setWordWrap(kWidth - 56 - 22, Qt::AlignLeft | Qt::AlignTop);
    noteRow->addWidget(noteText_, 1);
    column->addWidget(note_);

    // A choice the model refuses (a job is using an affected library) says why here.
    error_ = new TokenLabel(QString(), veskFont(fonts::sans, 12), Token::clayEvent, this);
    error_->setObjectName(QStringLiteral("sheetError"));
    error_->setWordWrap(kWidth - 56, Qt::AlignLeft | Qt::AlignTop);
    error_->hide();
    column->addWidget(error_);

    connect(reorganize_, &QAbstractButton::clicked, this, [this] {
        answered_ = true;
        state_.layoutChange().confirm(true);
    });
    connect(newImportsOnly_, &QAbstractButton::clicked, this, [this] {
        answered_ = true;
        state_.layoutChange().confirm(false);
    });
    connect(cancel_, &QAbstractButton::clicked, this, [this] { reject(); });
    // Only the layout change's own refusal: other workflows' failures belong on their screens.
    connect(&state_.layoutChange(), &LayoutChange::changed, this, [this](LayoutChange::Changes what) {
        if (!(what & LayoutChange::Change::error)) return;
        const auto& message = state_.layoutChange().error();
        error_->setText(answered_ && message ? TemplateChangeTexts::refusal(*message) : QString());
        error_->setVisible(answered_ && message.has_value());
        fitHeight();
    });
    // Mounts and unmounts republish the detected cards; configuration edits can move a library.
    connect(&state_.registry(), &LibraryRegistry::changed, this, [this](LibraryRegistry::Changes what) {
        using C = LibraryRegistry::Change;
        if (what & (C::config | C::availability | C::stats)) refresh();
    });
    connect(&state_.cardImport(), &CardImport::changed, this, [this](CardImport::Changes what) {
        if (what & CardImport::Change::sources) refresh();
    });
    refresh();
    // The sheet opens on the choice that moves no file: a key pressed once more by habit never
    // re-files every library.
    newImportsOnly_->setFocus(Qt::OtherFocusReason);
}

void TemplateChangeSheet::refresh()
{
    std::vector<Destination> mounted;
    std::vector<std::string> away; // the affected libraries not mounted, by name
    std::vector<std::pair<PathTemplate, std::string>> layouts; // where each affected library's files lie
    for (std::size_t i = 0; i < pending_.affected.size(); ++i) {
        std::optional<Destination> now;
        for (const auto& d : state_.registry().config().destinations)
            // The current record, as the confirmation uses it: only those are re-filed.
            if (d.id == pending_.affected[i].id && state_.registry().isAvailable(d)) now = d;
        // A drive plugged in while the sheet is shown brings its library's own layout, read once
        // while it stays mounted; one not mounted keeps what the request found.
        const Uuid& id = pending_.affected[i].id;
        if (now) {
            mounted.push_back(*now);
            auto known = mountedLayouts_.find(id);
            if (known == mountedLayouts_.end())
                known = mountedLayouts_.emplace(id, state_.layoutChange().layoutOf(*now)).first;
            layouts.emplace_back(known->second, now->name);
        } else {
            mountedLayouts_.erase(id);
            away.push_back(pending_.affected[i].name);
            if (i < pending_.layouts.size()) layouts.emplace_back(pending_.layouts[i], pending_.affected[i].name);
        }
    }
    showNowRows(layouts);
    const int available = static_cast<int>(mounted.size());
    const int affected = static_cast<int>(pending_.affected.size());
    reorganize_->setText(TemplateChangeTexts::reorganizeTitle(available));
    reorganize_->setEnabled(available > 0);
    noteText_->setText(available < affected ? TemplateChangeTexts::notMountedNote(away) : QString());
    note_->setVisible(available < affected);
    fitHeight();
}

void TemplateChangeSheet::showNowRows(const std::vector<std::pair<PathTemplate, std::string>>& libraryLayouts)
{
    // One row for each layout, which differs from the saved one for a library that missed a
    // change, naming the libraries whose files lie in it.
    std::vector<std::pair<PathTemplate, std::vector<std::string>>> rows;
    for (const auto& [layout, name] : libraryLayouts) {
        auto row = std::find_if(rows.begin(), rows.end(), [&](const auto& r) { return r.first == layout; });
        if (row == rows.end()) {
            rows.emplace_back(layout, std::vector<std::string>{});
            row = std::prev(rows.end());
        }
        row->second.push_back(name);
    }
    if (rows.empty()) rows.push_back({state_.registry().config().pathTemplate, {}});
    if (rows == nowRows_) return;
    nowRows_ = rows;

    for (QLabel* line : nowPaths_) delete line->parentWidget();
    nowPaths_.clear();
    nowLibraries_.clear();
    auto* box = static_cast<QVBoxLayout*>(exampleBox_->layout());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        QLabel* line = nullptr;
        TokenLabel* names = nullptr;
        QWidget* row = layoutRow(QStringLiteral("Now"), QString::fromStdString(rows[i].first.examplePath()), exampleBox_,
                                 line, format::quotedNames(rows[i].second), &names);
        row->setObjectName(QStringLiteral("nowRow"));
        box->insertWidget(static_cast<int>(i), row);
        nowPaths_.push_back(line);
        nowLibraries_ << (names ? names->text() : QString());
    }
    nowPath_ = nowPaths_.front();
}

void TemplateChangeSheet::fitHeight()
{
    layout()->activate();
    setFixedHeight(layout()->hasHeightForWidth() ? layout()->totalHeightForWidth(kWidth) : layout()->totalSizeHint().height());
}

QString TemplateChangeSheet::notMountedText() const { return note_->isVisibleTo(this) ? noteText_->text() : QString(); }
QString TemplateChangeSheet::errorText() const { return error_->isVisibleTo(this) ? error_->text() : QString(); }
QString TemplateChangeSheet::explanationText() const { return explanation_->text(); }
QString TemplateChangeSheet::titleText() const { return title_->text(); }
QString TemplateChangeSheet::nowPath() const { return static_cast<PathLine*>(nowPath_)->path(); }
QStringList TemplateChangeSheet::nowPaths() const
{
    QStringList paths;
    for (QLabel* line : nowPaths_) paths << static_cast<PathLine*>(line)->path();
    return paths;
}
QStringList TemplateChangeSheet::nowLibraries() const { return nowLibraries_; }
QString TemplateChangeSheet::newPath() const { return static_cast<PathLine*>(newPath_)->path(); }
QString TemplateChangeSheet::shownNowPath() const { return nowPath_->text(); }
QString TemplateChangeSheet::shownNewPath() const { return newPath_->text(); }

void TemplateChangeSheet::reject()
{
    // Cancel, Escape and the close button all withdraw this change; a closing that follows the
    // model clearing it (or replacing it with another) writes nothing.
    if (const auto& pending = state_.layoutChange().pending(); pending && pending->id == pending_.id)
        state_.layoutChange().withdraw();
    QDialog::reject();
}

void TemplateChangeSheet::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), color(Token::canvas, schemeOf(this)));
}

} // namespace vesk
