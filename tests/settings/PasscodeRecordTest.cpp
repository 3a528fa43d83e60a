/*
 * Checks the text form of a passcode record: a scheme name, three cost numbers, a salt and a
 * derived key, joined by dollar signs. Records are made and matched at a cheap cost and once at
 * the default one, then a table of malformed or far too costly records must be turned down.
 */
#include "settings/PasscodeRecord.h"

#include <gtest/gtest.h>

#include <string>

namespace md {
namespace {

constexpr PasscodeRecord::Cost kCheap{4, 1, 1};

TEST(PasscodeRecord, MatchesOnlyTheExactPasscodeAndNeverHoldsIt) {
    auto record = PasscodeRecord::make("Secret 1", kCheap);
    ASSERT_TRUE(record);
    EXPECT_EQ(record->find("Secret"), std::string::npos);
    EXPECT_TRUE(PasscodeRecord::isWellFormed(*record));
    EXPECT_TRUE(PasscodeRecord::matches(*record, "Secret 1"));
    // Near misses in letter case, trailing blank and length, as nothing is trimmed or folded
    // before matching.
    for (const char* wrong : {"secret 1", "Secret 1 ", "Secret", ""})
        EXPECT_FALSE(PasscodeRecord::matches(*record, wrong)) << wrong;
    // Fresh salt each time: two records of one passcode differ.
    EXPECT_NE(*record, *PasscodeRecord::make("Secret 1", kCheap));
}

TEST(PasscodeRecord, TheDefaultCostRoundTrips) {
    auto record = PasscodeRecord::make("1234");
    ASSERT_TRUE(record);
    // rfind from position 0 finds the text only at the very start. The cost is part of the record,
    // so matching needs no other source for it.
    EXPECT_EQ(record->rfind("scrypt$14$8$1$", 0), 0u);
    EXPECT_TRUE(PasscodeRecord::matches(*record, "1234"));
    EXPECT_FALSE(PasscodeRecord::matches(*record, "1235"));
}

TEST(PasscodeRecord, DamagedOrAbsurdRecordsMatchNothingWithoutDeriving) {
    // The salt is 32 and the key 64 lower-case hex digits, that is 16 and 32 bytes. Most cases
    // below spoil one part and keep the rest in form.
    const std::string salt(32, 'a');
    const std::string key(64, 'b');
    const struct {
        const char* name;
        std::string record;
    } cases[] = {
        {"empty", ""},
        {"plain passcode", "1234"},
        {"other scheme", "bcrypt$4$1$1$" + salt + "$" + key},
        {"missing key", "scrypt$4$1$1$" + salt},
        {"extra part", "scrypt$4$1$1$" + salt + "$" + key + "$x"},
        {"short salt", "scrypt$4$1$1$" + salt.substr(2) + "$" + key},
        {"upper-case hex", "scrypt$4$1$1$" + std::string(32, 'A') + "$" + key},
        {"not hex", "scrypt$4$1$1$" + std::string(32, 'g') + "$" + key},
        {"zero cost", "scrypt$0$1$1$" + salt + "$" + key},
        {"leading zero", "scrypt$04$1$1$" + salt + "$" + key},
        {"negative", "scrypt$-4$1$1$" + salt + "$" + key},
        // Each of these would ask for gigabytes or minutes.
        {"huge N", "scrypt$40$8$1$" + salt + "$" + key},
        {"N at the bound with large r", "scrypt$20$32$1$" + salt + "$" + key},
        {"many lanes", "scrypt$16$8$16$" + salt + "$" + key},
        {"huge r", "scrypt$4$99999$1$" + salt + "$" + key},
        {"overlong", "scrypt$4$1$1$" + salt + "$" + key + std::string(10'000, '0')},
    };
    for (const auto& c : cases) {
        EXPECT_FALSE(PasscodeRecord::isWellFormed(c.record)) << c.name;
        // Tried with the empty passcode so that a damaged record can't pass for having no
        // passcode.
        EXPECT_FALSE(PasscodeRecord::matches(c.record, "")) << c.name;
    }
}

}  // namespace
}  // namespace md
