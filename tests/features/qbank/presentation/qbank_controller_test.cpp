/*
 * Tests the question bank tab's controller over a fake repository. Loading first takes the saved
 * catalogue and then asks the service, and the tests pin what is shown in between and when either
 * has nothing to offer. Further tests cover the flat row list with its collapsible sections, the
 * search hits and the static text helpers. A refresh can still run after load() has finished, so
 * tests poll for its effect, and the teardown waits until the fake has no pending answer.
 */
#include "features/qbank/presentation/controllers/qbank_controller.h"

#include "core/app_services.h"
#include "core/ui/dialog_host.h"
#include "core/ui/navigator.h"
#include "core/ui/snackbar_host.h"

#include <gtest/gtest.h>

#include "support/case_table.h"
#include "support/fake_qbank_repository.h"
#include "support/wait_for.h"

namespace {
using namespace Qt::Literals::StringLiterals;

QBankCategory category(const QString &name, QList<QBankModel> banks, const QString &desc = {}, const QString &logo = {})
{
    QBankCategory c;
    c.name = name;
    c.desc = desc;
    c.logoUrl = logo;
    c.banks = std::move(banks);
    return c;
}

// Two categories with different gaps: the first has no description and no logo, the second has
// both. Flashcard Deck holds "card" inside a word, which the search test needs.
QList<QBankCategory> catalogue()
{
    return {
        category(u"Cardiology"_s, {QBankModel{1, u"c1"_s, u"Heart Basics"_s, 10},
                                   QBankModel{2, u"c2"_s, u"Vessels"_s, 20}, QBankModel{3, u"c3"_s, u"Rhythm"_s, 30}}),
        category(u"Other"_s, {QBankModel{4, u"o1"_s, u"Flashcard Deck"_s, 40}, QBankModel{5, u"o2"_s, u"Renal"_s, 5}},
                 u"More banks"_s, u"/static/x/abc.png"_s)};
}

// A failed answer of the service. The message may be empty, in which case the controller shows its
// own default text.
ApiResult<QList<QBankCategory>> failed(const QString &message)
{
    return ApiResult<QList<QBankCategory>>::failure(ApiError{0, message, u"network"_s, {}});
}

class QBankControllerTest : public ::testing::Test {
protected:
    // A background refresh may still wait for the fake when a test ends.
    void TearDown() override
    {
        EXPECT_TRUE(waitUntil([this] { return repository.pending == 0; }));
    }

    // Hands out pointers to the fixture's members, so a controller must not outlive the test that
    // made it.
    AppServices services()
    {
        AppServices s;
        s.qbank = Lazy<QBankRepository>(&repository);
        s.navigator = &navigator;
        s.dialogs = &dialogs;
        s.snackbars = &snackbars;
        return s;
    }

    std::unique_ptr<QBankController> make()
    {
        auto c = std::make_unique<QBankController>(services());
        // Supplies the address that relative logo paths are joined to.
        c->setBaseUrlSource([] { return u"https://host.test"_s; });
        return c;
    }

    FakeQBankRepository repository;
    DialogHost dialogs;
    Navigator navigator{&dialogs};
    SnackbarHost snackbars;
};

TEST_F(QBankControllerTest, ASavedCatalogueIsShownAtOnceAndReplacedSilentlyByTheService)
{
    // The service's list has one category less than the saved one, so the size 2 or 1 tells which
    // of them is shown.
    QList<QBankCategory> fresh = catalogue();
    fresh.removeLast();
    repository.loadCachedCategoriesResult = [] { return std::optional(catalogue()); };
    repository.fetchCategoriesResult = [fresh] { return ApiResult<QList<QBankCategory>>::success(fresh); };
    auto controller = make();
    QStringList views;
    // Records the view at each change, so a short loading state would be caught even if it were
    // gone by the time of the check.
    QObject::connect(controller.get(), &QBankController::viewChanged, [&] { views.append(controller->view()); });
    ASSERT_TRUE(waitFor(controller->load()));
    // load() completes with the saved list; the service's answer is still to come and replaces it
    // below.
    EXPECT_EQ(controller->categories().size(), 2);
    EXPECT_FALSE(views.contains(u"loading"_s));
    ASSERT_TRUE(waitUntil([&] { return controller->categories().size() == 1; }));
    EXPECT_EQ(repository.calls, (QStringList{u"loadCachedCategories"_s, u"fetchCategories"_s}));
    // The refresh behind a saved list passes true, while a first load without one passes false, as
    // a later test shows.
    EXPECT_EQ(repository.received.last().arguments, QVariantList{true});
    EXPECT_FALSE(views.contains(u"loading"_s));
}

TEST_F(QBankControllerTest, TheServiceFailingBehindASavedListKeepsIt)
{
    repository.loadCachedCategoriesResult = [] { return std::optional(catalogue()); };
    repository.fetchCategoriesResult = [] { return failed(u"offline"_s); };
    auto controller = make();
    ASSERT_TRUE(waitFor(controller->load()));
    // load() ends before the refresh does, so the test waits for the second call and for the
    // controller to become idle. Otherwise the checks could run before the failure has arrived.
    ASSERT_TRUE(waitUntil([&] { return repository.calls.size() == 2 && controller->runningCount() == 0; }));
    EXPECT_EQ(controller->categories().size(), 2);
    EXPECT_EQ(controller->view(), u"list"_s);
    EXPECT_FALSE(controller->hasError());
}

TEST_F(QBankControllerTest, WithoutASavedListTheFirstLoadShowsProgressThenTheErrorAndRetryShowsProgressAgain)
{
    struct Case {
        const char *name;
        std::optional<QList<QBankCategory>> cached;
        QString message;
        QString shown;
    };
    // A saved but empty catalogue is treated like none at all: progress is shown and the error
    // appears. Without a message from the service the default text takes its place.
    const QList<Case> cases{
        {"NoSavedCatalogueAndAMessage", std::nullopt, u"No connection"_s, u"No connection"_s},
        {"ASavedEmptyCatalogueAndNoMessage", QList<QBankCategory>{}, QString(), QBankController::kLoadFailed},
    };
    forEachCase(cases, [&](const Case &c) {
        repository.calls.clear();
        repository.loadCachedCategoriesResult = [c] { return c.cached; };
        repository.fetchCategoriesResult = [c] { return failed(c.message); };
        auto controller = make();
        QStringList views;
        QObject::connect(controller.get(), &QBankController::viewChanged, [&] { views.append(controller->view()); });
        ASSERT_TRUE(waitFor(controller->load()));
        EXPECT_TRUE(views.contains(u"loading"_s));
        EXPECT_EQ(controller->view(), u"error"_s);
        EXPECT_EQ(controller->error(), c.shown);
        EXPECT_EQ(repository.received.last().arguments, QVariantList{false});

        // Forgets the views of the first load, so the loading entry found below can only come from
        // the retry.
        views.clear();
        repository.fetchCategoriesResult = [] { return ApiResult<QList<QBankCategory>>::success({}); };
        controller->retry();
        // An empty list from the service is a success: the view is the list, with no rows, and not
        // the error.
        ASSERT_TRUE(waitUntil([&] { return controller->view() == u"list"_s && controller->runningCount() == 0; }));
        EXPECT_EQ(views.first(), u"loading"_s);
        EXPECT_EQ(repository.received.last().arguments, QVariantList{true});
        EXPECT_TRUE(controller->rowModel().isEmpty());
    });
}

TEST_F(QBankControllerTest, APullWhileTheListIsShownAndTheServiceFailsKeepsTheListWithoutAMessage)
{
    repository.loadCachedCategoriesResult = [] { return std::nullopt; };
    repository.fetchCategoriesResult = [] { return ApiResult<QList<QBankCategory>>::success(catalogue()); };
    auto controller = make();
    ASSERT_TRUE(waitFor(controller->load()));
    // From here on the service fails, so load(true) runs against a list that is already shown and
    // has to leave it alone.
    repository.fetchCategoriesResult = [] { return failed(u"offline"_s); };
    ASSERT_TRUE(waitFor(controller->load(true)));
    EXPECT_EQ(controller->view(), u"list"_s);
    EXPECT_EQ(controller->categories().size(), 2);
    EXPECT_FALSE(controller->hasError());
}

TEST_F(QBankControllerTest, SectionsStartCollapsedAndHeadersCarryDescOrTheBankCount)
{
    repository.loadCachedCategoriesResult = [] { return std::optional(catalogue()); };
    repository.fetchCategoriesResult = [] { return failed(u"offline"_s); };
    // Bank 1 has a size of zero, bank 2 has 50 * 1,048,576 bytes and bank 3 has no entry. Zero is
    // shown as 0 MB, a missing entry as no text.
    repository.getOfflineSizesResult = [] { return QMap<qint64, qint64>{{1, 0}, {2, 52'428'800}}; };
    auto controller = make();
    ASSERT_TRUE(waitFor(controller->load()));
    ASSERT_TRUE(waitFor(controller->loadSizes()));
    const auto &rows = controller->rowModel().rows();
    ASSERT_EQ(rows.size(), 2);
    // Without a description the header counts its banks instead.
    EXPECT_EQ(rows[0].subtitle, u"3 databases"_s);
    EXPECT_EQ(rows[1].subtitle, u"More banks"_s);
    EXPECT_EQ(rows[0].logoUrl, QString());
    // The relative path is joined to the base address set in make(), and the abbreviation comes
    // from the file name abc.
    EXPECT_EQ(rows[1].logoUrl, u"https://host.test/static/x/abc.png"_s);
    EXPECT_EQ(rows[1].abbr, u"AB"_s);

    controller->toggleSection(0);
    // The opened section adds its three banks behind its header, so they stand at rows 1 to 3 and
    // the second header moves to row 4.
    ASSERT_EQ(controller->rowModel().rows().size(), 5);
    const QBankListRow first = controller->rowModel().at(1);
    EXPECT_EQ(first.name, u"Heart Basics"_s);
    EXPECT_EQ(first.subtitle, u"10 questions"_s);
    EXPECT_EQ(first.sizeText, u"0 MB"_s);
    EXPECT_EQ(controller->rowModel().at(2).sizeText, u"50 MB"_s);
    EXPECT_EQ(controller->rowModel().at(3).sizeText, QString()); // step 3 has no size
    controller->toggleSection(0);
    EXPECT_EQ(controller->rowModel().rows().size(), 2);

    // An empty answer keeps the sizes.
    repository.getOfflineSizesResult = [] { return QMap<qint64, qint64>{}; };
    ASSERT_TRUE(waitFor(controller->loadSizes()));
    // Both known sizes are still there.
    EXPECT_EQ(controller->sizes().size(), 2);
}

TEST_F(QBankControllerTest, SearchMatchesBankAndCategoryNamesInAnyCaseAndNotifiesOnlyOnAChange)
{
    repository.loadCachedCategoriesResult = [] { return std::optional(catalogue()); };
    repository.fetchCategoriesResult = [] { return failed(u"offline"_s); };
    auto controller = make();
    ASSERT_TRUE(waitFor(controller->load()));
    int notified = 0;
    QObject::connect(controller.get(), &QBankController::queryChanged, [&] { ++notified; });

    // The blanks around the text are cut before it is stored and compared.
    controller->setQuery(u" card "_s);
    EXPECT_EQ(controller->query(), u"card"_s);
    EXPECT_EQ(controller->view(), u"search"_s);
    QStringList hits;
    for (const QBankListRow &row : controller->hitModel().rows())
        hits.append(row.name);
    // "card" matches the category Cardiology, so all three of its banks are hits although none has
    // it in its name. In Other only Flashcard Deck matches, and Renal is left out.
    EXPECT_EQ(hits, (QStringList{u"Heart Basics"_s, u"Vessels"_s, u"Rhythm"_s, u"Flashcard Deck"_s}));
    controller->setQuery(u"card"_s);
    // The second text equals the trimmed first one, so it does not notify again.
    EXPECT_EQ(notified, 1);

    controller->setQuery(u"Zzz"_s);
    EXPECT_TRUE(controller->hitModel().isEmpty());
    EXPECT_EQ(controller->noResultsText(), u"No results for \"Zzz\"."_s);
    controller->clearQuery();
    controller->clearQuery();
    // One notification each for "card", "Zzz" and the first clearing; clearing an empty query adds
    // none.
    EXPECT_EQ(notified, 3);
    EXPECT_EQ(controller->view(), u"list"_s);
}

TEST(QBankControllerTexts, FormatBytes)
{
    struct Case {
        qint64 bytes;
        const char *text;
    };
    // Sizes below 1,073,741,824 bytes are whole megabytes, so one byte less still reads 1024 MB,
    // and half a megabyte rounds up to 1. From there up to 10 GB one decimal is kept, and above
    // that none. 10,683,731,148 bytes lie just under 9.95 GB and so give 9.9. A negative size
    // reads as zero.
    for (const Case &c :
         {Case{-5, "0 MB"}, Case{0, "0 MB"}, Case{52'428'800, "50 MB"}, Case{524'288, "1 MB"},
          Case{1'073'741'823, "1024 MB"}, Case{1'073'741'824, "1.0 GB"}, Case{1'610'612'736, "1.5 GB"},
          Case{10'683'731'148, "9.9 GB"}, Case{10'737'418'240, "10 GB"}, Case{15'032'385'536, "14 GB"}}) {
        EXPECT_EQ(QBankController::formatBytes(c.bytes), QString::fromUtf8(c.text)) << c.bytes;
    }
}

TEST(QBankControllerTexts, LogoAddressAbbreviationAndMask)
{
    // An empty path stays empty instead of becoming the bare base address, and a full address is
    // kept as it is.
    EXPECT_EQ(QBankController::_resolve(QString(), u"https://b"_s), QString());
    EXPECT_EQ(QBankController::_resolve(u"/static/a.png"_s, u"https://b"_s), u"https://b/static/a.png"_s);
    EXPECT_EQ(QBankController::_resolve(u"https://cdn/x.png"_s, u"https://b"_s), u"https://cdn/x.png"_s);
    // The last part of the path without its extension gives up to two letters, in capitals. A
    // one-letter name gives one.
    EXPECT_EQ(QBankController::_abbr(u"/static/x/abc.png"_s), u"AB"_s);
    EXPECT_EQ(QBankController::_abbr(u"b.svg"_s), u"B"_s);
    EXPECT_EQ(QBankController::_abbr(u"/logos/usmle"_s), u"US"_s);
    EXPECT_EQ(QBankController::_abbr(QString()), QString());
    // The first two characters stay and each further one before the @ becomes a star, so abcde
    // gives ab and three stars. A name of two has nothing to hide.
    EXPECT_EQ(QBankController::_maskEmail(u"abcde@x.org"_s), std::optional(u"ab***@x.org"_s));
    EXPECT_EQ(QBankController::_maskEmail(u"ab@x.org"_s), std::optional(u"ab@x.org"_s));
    // Without a name before the @, or without an @, there is no address to show.
    EXPECT_EQ(QBankController::_maskEmail(u"@x.org"_s), std::nullopt);
    EXPECT_EQ(QBankController::_maskEmail(u"nobody"_s), std::nullopt);
    EXPECT_EQ(QBankController::_maskEmail(std::nullopt), std::nullopt);
    // Expects an address that is already masked and puts it into the message unchanged.
    EXPECT_EQ(
        QBankController::foreignBankText(u"ab***@x.org"_s),
        u"This question bank was downloaded on this device using a different account (ab***@x.org).\n\nSign "
        u"back in with that account to use it, or remove the download and download it again with your account."_s);
}
} // namespace
