#include "support/test_environment.h"

#include "core/platform/platform_services.h"
#include "core/storage/app_paths.h"
#include "features/home/presentation/main_shell_controller.h"
#include "features/home/services/whats_new_service.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace {
std::unique_ptr<QTemporaryDir> g_root;

class FreshRootListener : public ::testing::EmptyTestEventListener {
    void OnTestStart(const ::testing::TestInfo &) override
    {
        g_root = std::make_unique<QTemporaryDir>();
        AppPaths::setRootForTesting(g_root->path());
        PlatformServices::instance().reset();
        // A shell that a test opens starts nothing after its first frame (no saved-media pull, update check or
        // release notes) unless the test gives that work itself.
        MainShellController::setStartWorkForTesting(MainShellController::StartWork{});
        WhatsNewService::setVersionForTesting(std::nullopt);
    }
    void OnTestEnd(const ::testing::TestInfo &) override
    {
        PlatformServices::instance().reset();
        AppPaths::setRootForTesting(QString());
        g_root.reset();
    }
};
} // namespace

namespace TestEnvironment {
QString root()
{
    return g_root ? g_root->path() : QString();
}

void install()
{
    ::testing::UnitTest::GetInstance()->listeners().Append(new FreshRootListener);
}
} // namespace TestEnvironment
