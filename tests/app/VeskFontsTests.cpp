#include "app/design/VeskFonts.h"

#include <QDir>
#include <QFile>
#include <QFontDatabase>
#include <QFontInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace VESK_UNITY_ID {
using namespace vesk;

namespace {

void copyFont(const QString& to)
{
    ASSERT_TRUE(QFile::copy(QStringLiteral(":/fonts/JetBrainsMono_400Regular.ttf"), to)) << to.toStdString();
}

} // namespace

TEST(VeskFonts, RegistersFontFilesByCaseInsensitiveExtensionAndSkipsOthers)
{
    QTemporaryDir dir;
    copyFont(dir.filePath("A.TTF"));
    copyFont(dir.filePath("b.otf")); // a TrueType file under an .otf name still loads
    QFile text(dir.filePath("c.txt"));
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.write("not a font");
    text.close();
    EXPECT_EQ(VeskFonts::registerFonts({dir.path()}), 2);
}

TEST(VeskFonts, OnlyTheFirstExistingCandidateIsUsed)
{
    QTemporaryDir empty, withFonts;
    copyFont(withFonts.filePath("x.ttf"));
    EXPECT_EQ(VeskFonts::registerFonts({empty.path() + "/missing", empty.path(), withFonts.path()}), 0);
    EXPECT_EQ(VeskFonts::registerFonts({empty.path() + "/missing", withFonts.path()}), 1);
    // A file where the folder should be: listing fails, nothing is registered, nothing later is tried.
    EXPECT_EQ(VeskFonts::registerFonts({withFonts.filePath("x.ttf"), withFonts.path()}), 0);
    // The copy goes with its folder: later tests of this process measure with the fonts of a start.
    QFontDatabase::removeAllApplicationFonts();
    EXPECT_GT(VeskFonts::registerFonts(VeskFonts::defaultCandidates()), 0);
}

TEST(VeskFonts, AfterStartTheThreeFamiliesAndTheirWeightsResolve)
{
    VeskFonts::registerFonts();
    const QStringList families = QFontDatabase::families();
    for (const QString& f : {fonts::sans, fonts::serif, fonts::mono}) EXPECT_TRUE(families.contains(f)) << f.toStdString();

    struct Case {
        QFont::Weight weight;
        const char* style;
    } cases[] = {{QFont::Normal, "Regular"}, {QFont::Medium, "Medium"}, {QFont::DemiBold, "SemiBold"}, {QFont::Bold, "Bold"}};
    for (const Case& c : cases) {
        const QFontInfo info(veskFont(fonts::sans, 13.5, c.weight));
        EXPECT_EQ(info.family(), fonts::sans);
        EXPECT_EQ(info.styleName(), c.style);
    }
    const QFontInfo serif(veskFont(fonts::serif, 19));
    EXPECT_EQ(serif.family(), fonts::serif);
    // Fractional sizes survive: 13.5 px stays 13.5 px.
    EXPECT_NEAR(QFontInfo(veskFont(fonts::sans, 13.5)).pixelSize(), 14, 1);
    EXPECT_NEAR(veskFont(fonts::sans, 13.5).pointSizeF() * 96.0 / 72.0, 13.5, 0.01);
}
} // namespace VESK_UNITY_ID
