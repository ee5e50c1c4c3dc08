#include "features/qbank/models/qbank_category.h"
#include "features/qbank/models/qbank_model.h"

#include <gtest/gtest.h>

using json = nlohmann::ordered_json;

namespace {

struct BankCase {
    const char *name;
    const char *input;
    std::optional<QBankModel> expected;
};

void PrintTo(const BankCase &c, std::ostream *os)
{
    *os << c.name;
}

class QBankModelReadTest : public ::testing::TestWithParam<BankCase> {};

TEST_P(QBankModelReadTest, ReadsOrFails)
{
    const auto &c = GetParam();
    const auto bank = QBankModel::fromJson(json::parse(c.input));
    ASSERT_EQ(bank.has_value(), c.expected.has_value());
    if (c.expected) {
        EXPECT_EQ(*bank, *c.expected);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, QBankModelReadTest,
    ::testing::Values(BankCase{"numbers_truncated", R"({"step":3.0,"count":120.7})", QBankModel{3, {}, {}, 120}},
                      BankCase{"negative_truncated_towards_zero", R"({"step":-2.9})", QBankModel{-2, {}, {}, 0}},
                      BankCase{"nulls_give_defaults", R"({"step":null,"key":null,"name":null,"count":null})",
                               QBankModel{}},
                      BankCase{"all_fields", R"({"step":2,"key":"step2","name":"Step 2 CK","count":3600})",
                               QBankModel{2, QStringLiteral("step2"), QStringLiteral("Step 2 CK"), 3600}},
                      BankCase{"text_where_number", R"({"step":"3"})", std::nullopt},
                      BankCase{"number_where_text", R"({"key":3})", std::nullopt},
                      BankCase{"bool_where_number", R"({"count":true})", std::nullopt},
                      BankCase{"beyond_64_bits", R"({"count":1e30})", std::nullopt},
                      BankCase{"not_an_object", R"([1,2])", std::nullopt}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(QBankModelTest, WritesKeysInFixedOrder)
{
    const QBankModel bank{1, QStringLiteral("k"), QStringLiteral("N"), 9};
    EXPECT_EQ(bank.toJson().dump(), R"({"step":1,"key":"k","name":"N","count":9})");
}

struct HexCase {
    const char *name;
    const char *text;
    std::optional<QRgb> expected;
};

void PrintTo(const HexCase &c, std::ostream *os)
{
    *os << c.name;
}

class QBankCategoryHexTest : public ::testing::TestWithParam<HexCase> {};

TEST_P(QBankCategoryHexTest, Parses)
{
    const auto &c = GetParam();
    EXPECT_EQ(QBankCategory::_hex(QString::fromUtf8(c.text)), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, QBankCategoryHexTest,
                         ::testing::Values(HexCase{"six_digits_opaque", "#0F4745", 0xFF0F4745},
                                           HexCase{"eight_digits_own_alpha", "#80A1B2C3", 0x80A1B2C3},
                                           HexCase{"empty_is_blue_without_alpha", "", 0x000000FF},
                                           HexCase{"hash_only_removed_once", "12#3456", 0xFF123456},
                                           HexCase{"no_hash", "abcdef", 0xFFABCDEF},
                                           HexCase{"second_hash_stays", "##123456", std::nullopt},
                                           HexCase{"not_hex", "teal", std::nullopt},
                                           HexCase{"too_long_for_64_bits", "#123456789ABCDEF", std::nullopt}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(QBankCategoryTest, MissingColoursReadAsDefaultsAndWriteBackLowerCase)
{
    const auto category = QBankCategory::fromJson(json::parse(R"({"name":"USMLE"})"));
    ASSERT_TRUE(category);
    EXPECT_EQ(category->accent, 0xFF0F4745u);
    EXPECT_EQ(category->iconBg, 0xFFE8F5F4u);
    EXPECT_EQ(category->border, 0xFFB2DFDBu);
    EXPECT_TRUE(category->banks.isEmpty());
    EXPECT_EQ(category->toJson().dump(),
              R"({"name":"USMLE","desc":"","logo_url":"","accent":"#0f4745","icon_bg":"#e8f5f4",)"
              R"("border":"#b2dfdb","banks":[]})");
}

TEST(QBankCategoryTest, AlphaIsReadButNotWritten)
{
    const auto category = QBankCategory::fromJson(json::parse(R"({"accent":"#80A1B2C3"})"));
    ASSERT_TRUE(category);
    EXPECT_EQ(qAlpha(category->accent), 128);
    EXPECT_EQ(category->toJson()["accent"], "#a1b2c3");
}

struct FailCase {
    const char *name;
    const char *input;
};

void PrintTo(const FailCase &c, std::ostream *os)
{
    *os << c.name;
}

class QBankCategoryFailTest : public ::testing::TestWithParam<FailCase> {};

TEST_P(QBankCategoryFailTest, WholeCategoryFails)
{
    EXPECT_FALSE(QBankCategory::fromJson(json::parse(GetParam().input)).has_value());
}

INSTANTIATE_TEST_SUITE_P(Cases, QBankCategoryFailTest,
                         ::testing::Values(FailCase{"colour_not_hex", R"({"accent":"teal"})"},
                                           FailCase{"colour_is_number", R"({"border":255})"},
                                           FailCase{"name_is_number", R"({"name":1})"},
                                           FailCase{"banks_not_list", R"({"banks":{}})"},
                                           FailCase{"one_bank_wrong_kind", R"({"banks":[{"step":1},{"step":"2"}]})"}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(QBankCategoryTest, RoundTripKeepsEverythingButAlpha)
{
    QBankCategory category;
    category.name = QStringLiteral("Boards");
    category.desc = QStringLiteral("Ünïcode desc");
    category.logoUrl = QStringLiteral("/static/logo.png");
    category.accent = 0x40123456;
    category.banks = {QBankModel{1, QStringLiteral("a"), QStringLiteral("A"), 10},
                      QBankModel{2, QStringLiteral("b"), QStringLiteral("B"), 0}};
    const auto back = QBankCategory::fromJson(json::parse(category.toJson().dump()));
    ASSERT_TRUE(back);
    QBankCategory expected = category;
    expected.accent = 0xFF123456;
    EXPECT_EQ(*back, expected);
}

} // namespace
