/*
 * Builds the texts of the layout-change sheet and the re-layout overlay from plain arguments,
 * choosing singular or plural and the finishing or changing wording. The sheet uses title,
 * explanation, reorganizeTitle, notMountedNote and refusal. The overlay uses finishedTitle,
 * finishedSymbol, statusLine and message.
 */
#include "app/screens/settings/TemplateChangeTexts.h"

#include "app/design/Format.h"

namespace vesk::TemplateChangeTexts {

QString title(bool finishing)
{
    return finishing ? QStringLiteral("Finish the layout change?") : QStringLiteral("Change folder layout?");
}

QString explanation(int affected, bool finishing)
{
    // Only a count of exactly 1 is singular; 0 reads "0 libraries are …". The finishing text warns
    // only about recognition, because new imports already use the layout.
    if (finishing)
        return format::plain(affected) +
               (affected == 1 ? QStringLiteral(" library is still organized in an earlier layout. New imports already use "
                                               "this one \u2014 so its existing files won't be recognized as already "
                                               "imported until it is re-organized.")
                              : QStringLiteral(" libraries are still organized in an earlier layout. New imports already "
                                               "use this one \u2014 so their existing files won't be recognized as "
                                               "already imported until they are re-organized."));
    // The changing text also warns of a second folder tree. For example, affected 3 gives "3
    // libraries are already organized the old way. …".
    return format::plain(affected) + (affected == 1 ? QStringLiteral(" library is") : QStringLiteral(" libraries are")) +
           QStringLiteral(" already organized the old way. New imports will use the new layout \u2014 so existing files "
                          "won't be recognized as already imported, and importing would build a second folder tree "
                          "next to them.");
}

QString reorganizeTitle(int available)
{
    // Zero also takes the singular text with no number; the sheet disables the button at zero.
    // Available 2 gives "Reorganize my 2 libraries to match".
    if (available <= 1) return QStringLiteral("Reorganize my library to match");
    return QStringLiteral("Reorganize my ") + format::plain(available) + QStringLiteral(" libraries to match");
}

QString notMountedNote(const std::vector<std::string>& names)
{
    // Any size other than 1, zero included, takes "them".
    return format::quotedNames(names) + QStringLiteral(" not mounted \u2014 reorganize ") +
           (names.size() == 1 ? QStringLiteral("it") : QStringLiteral("them")) +
           QStringLiteral(" later from Settings once connected.");
}

QString finishedTitle(int failures)
{
    // Any positive failure count picks the error title; zero or less reads as success.
    return failures > 0 ? QStringLiteral("Re-organize finished with errors") : QStringLiteral("Library re-organized");
}

QString finishedSymbol(int failures)
{
    return failures > 0 ? QStringLiteral("exclamationmark.triangle.fill") : QStringLiteral("checkmark.circle.fill");
}

QString statusLine(const std::string& status)
{
    return status.empty() ? QStringLiteral("Starting\u2026") : QString::fromStdString(status);
}

QString message(const std::optional<std::string>& message)
{
    return message ? QString::fromStdString(*message) : QString();
}

QString refusal(RelayoutRefusal)
{
    // The refusal's kind is not read: every refusal gets the same wait message.
    return QStringLiteral("Wait until the running import, backup or re-organize has finished, then confirm again.");
}

} // namespace vesk::TemplateChangeTexts
