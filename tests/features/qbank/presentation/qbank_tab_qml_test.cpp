#include "features/qbank/presentation/controllers/qbank_reset_controller.h"

#include "core/app_services.h"
#include "core/my_app.h"
#include "core/ui/dialog_host.h"
#include "core/ui/nav_result.h"
#include "core/ui/navigator.h"
#include "core/ui/snackbar_host.h"

#include <QPointer>
#include <QTest>

#include <gtest/gtest.h>

#include "support/fake_qbank_repository.h"
#include "support/qml_rig.h"
#include "support/wait_for.h"

namespace {
using namespace Qt::Literals::StringLiterals;

// The reset dialog in the window's dialog layer, over a fake repository.
class ResetDialogQmlTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        rig.start();
        ASSERT_TRUE(rig.loadRoot());
        AppServices services;
        services.qbank = Lazy<QBankRepository>(&repository);
        services.snackbars = rig.app->snackbars();
        reset = std::make_unique<QbankResetController>(services, u"step1"_s, u"Step 1"_s);
    }

    QQuickItem *open()
    {
        const QUrl url = rig.app->navigator()->popupUrl(u"ResetQbankDialog"_s);
        result = rig.app->dialogs()->showDialog(url, {{u"reset"_s, QVariant::fromValue(reset.get())}}, false);
        QQuickItem *dialog = nullptr;
        EXPECT_TRUE(waitUntil([&] {
            dialog = rig.findItem(u"ResetQbankDialog"_s);
            const QList<QObject *> popups = rig.visiblePopups();
            return dialog && popups.size() == 1 && popups.first()->property("opened").toBool();
        }));
        return dialog;
    }

    void key(Qt::Key k) { QTest::keyClick(&rig.window, k); }

    QmlRig rig;
    FakeQBankRepository repository;
    std::unique_ptr<QbankResetController> reset;
    QPointer<NavResult> result;
};

TEST_F(ResetDialogQmlTest, TheKeyboardAloneWalksBothStepsAndAWrongPasswordShowsTheServicesText)
{
    QQuickItem *dialog = open();
    ASSERT_TRUE(dialog);
    EXPECT_EQ(dialog->property("title").toString(), u"Reset Step 1"_s);
    EXPECT_EQ(rig.focusedName(), u"resetContinue"_s);
    key(Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return reset->step() == 2; }));
    EXPECT_EQ(dialog->property("title").toString(), u"Confirm Reset"_s);
    EXPECT_EQ(rig.focusedName(), u"resetPassword"_s);

    repository.resetQbankResult = [] { return QbankReset{QbankReset::Outcome::refused, u"Incorrect password."_s}; };
    for (const char c : std::string("wrong "))
        QTest::keyClick(&rig.window, c);
    key(Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return !reset->busy() && !reset->error().isEmpty(); }));
    EXPECT_EQ(reset->error(), u"Incorrect password."_s);
    QQuickItem *error = QmlRig::findIn(dialog, u"resetError"_s);
    ASSERT_TRUE(error);
    EXPECT_TRUE(error->isVisible());
    EXPECT_EQ(repository.received.last().arguments, (QVariantList{u"step1"_s, 5})); // the blank was cut

    // Escape is Back, then Cancel; the field is emptied on the way.
    key(Qt::Key_Escape);
    ASSERT_TRUE(waitUntil([&] { return reset->step() == 1; }));
    EXPECT_TRUE(QmlRig::findIn(dialog, u"resetPassword"_s)->property("text").toString().isEmpty());
    key(Qt::Key_Escape);
    ASSERT_TRUE(waitUntil([&] { return rig.app->dialogs()->count() == 0; }));
    EXPECT_TRUE(rig.noWarnings()) << qPrintable(rig.warningText());
}

TEST_F(ResetDialogQmlTest, AClickOutsideDoesNothingAndTheBusyResetDisablesBackAndTheButton)
{
    QQuickItem *dialog = open();
    ASSERT_TRUE(dialog);
    QTest::mouseClick(&rig.window, Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
    QTest::qWait(50);
    EXPECT_EQ(rig.app->dialogs()->count(), 1);

    reset->proceed();
    repository.resetQbankResult = [] { return QbankReset{QbankReset::Outcome::done, {}}; };
    QQuickItem *submit = QmlRig::findIn(dialog, u"resetSubmit"_s);
    QQuickItem *back = QmlRig::findIn(dialog, u"resetBack"_s);
    ASSERT_TRUE(submit && back);
    EXPECT_EQ(submit->property("text").toString(), u"Reset QBank"_s);
    QmlRig::findIn(dialog, u"resetPassword"_s)->setProperty("text", u"pw"_s);
    // What the dialog shows while the request runs, seen when the busy state turns on.
    QStringList whileBusy;
    QObject::connect(reset.get(), &QbankResetController::changed, reset.get(), [&] {
        if (!reset->busy())
            return;
        QTest::keyClick(&rig.window, Qt::Key_Escape); // not while it runs
        whileBusy = QStringList{submit->property("text").toString(), submit->isEnabled() ? u"enabled"_s : u"disabled"_s,
                                back->isEnabled() ? u"enabled"_s : u"disabled"_s, QString::number(reset->step())};
    });
    key(Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return rig.app->dialogs()->count() == 0; }));
    ASSERT_TRUE(result);
    EXPECT_EQ(result->answer(), std::optional<QVariant>(true));
    EXPECT_EQ(whileBusy, (QStringList{u"Resetting..."_s, u"disabled"_s, u"disabled"_s, u"2"_s}));
    EXPECT_EQ(rig.app->snackbars()->text(), QbankResetController::kDone);
}
} // namespace
