/*
 * Checks how a followed port is recognised after its node vanishes, changes name or is taken by
 * another board. Most tests build a fake sysfs and dev folder, make a target with followTargetFor
 * while the device is present, then alter the tree and ask findSameDevice again. Each step
 * therefore depends on the state left by the steps before it. The rule of isSameDevice is also
 * tested alone, with identities written by hand and no tree.
 */
#include "serial/samedevice.h"

#include "serial/fakedevicetree.h"
#include "serial/sysfsdevicetree.h"
#include "serial/testpty.h"

#include <gtest/gtest.h>

namespace {

// The two boards share vendor, product and interface number; what tells them apart is the serial
// number and the place on the bus.
const FakeDeviceTree::Usb BoardA{"2e8a", "000a", "AAAA1111", "Raspberry Pi", "Pico", "00", "1-2"};
const FakeDeviceTree::Usb BoardB{"2e8a", "000a", "BBBB2222", "Raspberry Pi", "Pico", "00", "1-3"};

class SameDevice : public testing::Test {
protected:
    // Must stay declared before tree, whose initialiser asks it for the two root folders.
    FakeDeviceTree fake;
    SysfsDeviceTree tree{fake.sysRoot(), fake.devRoot()};
    // A folder of the test's own for links that lie outside the fake dev folder, so that only
    // their being links can make them stable.
    std::string scratch;

    void SetUp() override
    {
        char pattern[] = "/tmp/lumenwick-same-XXXXXX";
        scratch = mkdtemp(pattern);
    }
    void TearDown() override { std::filesystem::remove_all(scratch); }

    // Gives "(none)" for no result, so that a failed comparison prints readable text.
    std::string found(const FollowTarget& target) { return findSameDevice(target, tree).value_or("(none)"); }
};

TEST_F(SameDevice, StablePathsAreUdevLinksAndAnyLinkOfTheUsersOwn)
{
    fake.addCdcAcm("ttyACM0", BoardA);
    const std::string ownLink = scratch + "/board";
    std::filesystem::create_symlink(fake.node("ttyACM0"), ownLink);
    // The by-idx row guards the closing slash of the prefix: without it "/serial/by-id" would
    // match that folder too.
    const struct {
        std::string path;
        bool stable;
    } cases[] = {
        {fake.devRoot() + "/serial/by-id/usb-Raspberry_Pi_Pico_AAAA1111-if00", true}, // also while it is missing
        {fake.devRoot() + "/serial/by-path/pci-0000:00:14.0-usb-0:2:1.0", true},
        {ownLink, true},
        {fake.node("ttyACM0"), false},
        {fake.devRoot() + "/serial/by-idx/ttyACM0", false},
        {fake.devRoot() + "/ttyACM9", false},
        {scratch, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(isStablePath(c.path, fake.devRoot()), c.stable) << c.path;
    // Only the real node folder's udev links count.
    EXPECT_FALSE(isStablePath("/dev/serial/by-id/usb-x", fake.devRoot()));
    // The prefix alone decides here, so the link need not exist on the machine that runs the test.
    EXPECT_TRUE(isStablePath("/dev/serial/by-id/usb-x"));
}

TEST_F(SameDevice, TargetIsThePathForStableNamesAndThingsWithoutIdentity)
{
    fake.addCdcAcm("ttyACM0", BoardA);
    fake.addByIdLink("usb-Raspberry_Pi_Pico_AAAA1111-if00", "ttyACM0");
    fake.addSerialCore("ttyS0", "serial8250");
    fake.addNode("ttyS0");
    TestPty pty;
    const std::string ownLink = scratch + "/board";
    std::filesystem::create_symlink(fake.node("ttyACM0"), ownLink);
    const std::string byId = fake.devRoot() + "/serial/by-id/usb-Raspberry_Pi_Pico_AAAA1111-if00";

    // Both ways to a path target are covered: the first two names are stable, while the last two
    // are plain nodes with no USB identity.
    for (const std::string& path : {byId, ownLink, fake.node("ttyS0"), pty.path}) {
        const FollowTarget target = followTargetFor(path, tree);
        EXPECT_EQ(target.by, FollowTarget::By::Path) << path;
        EXPECT_EQ(target.path, path);
    }
    const FollowTarget byIdentity = followTargetFor(fake.node("ttyACM0"), tree);
    EXPECT_EQ(byIdentity.by, FollowTarget::By::Identity);
    EXPECT_EQ(byIdentity.path, fake.node("ttyACM0"));
    EXPECT_EQ(byIdentity.identity.serial, "AAAA1111");
    EXPECT_EQ(byIdentity.identity.vendorId, "2e8a");
    EXPECT_EQ(byIdentity.identity.interfaceNumber, "00");
}

TEST(SameDeviceRule, CandidatesByIdentityAndByPath)
{
    // Every identity below but the UART's is a copy of this one with at most one field changed, so
    // a differing result points to that field.
    const DeviceIdentity a{"2e8a", "000a", "AAAA1111", "00", "Pico", "", "", "cdc_acm"};
    DeviceIdentity b = a;
    b.serial = "BBBB2222";
    DeviceIdentity aRenamed = a;
    // The product string takes no part in the comparison, so this still counts as the same board.
    aRenamed.product = "Pico W";
    const DeviceIdentity uart{"", "", "", "", "", "", "", "serial8250"};
    // The rows below hold references to these two targets, not copies.
    const FollowTarget byIdentity{FollowTarget::By::Identity, "/dev/ttyACM0", a};
    const FollowTarget byPath{FollowTarget::By::Path, "/dev/serial/by-id/usb-x", {}};
    const struct {
        const char* what;
        const FollowTarget& target;
        std::string path;
        std::optional<DeviceIdentity> candidate;
        bool same;
    } cases[] = {
        {"same board, new name", byIdentity, "/dev/ttyACM1", a, true},
        {"same board, same name", byIdentity, "/dev/ttyACM0", a, true},
        {"same board, other product string", byIdentity, "/dev/ttyACM3", aRenamed, true},
        {"other board took the old name", byIdentity, "/dev/ttyACM0", b, false},
        {"other board, other name", byIdentity, "/dev/ttyACM1", b, false},
        {"no identity at the old path", byIdentity, "/dev/ttyACM0", std::nullopt, true},
        {"no USB identity at the old path", byIdentity, "/dev/ttyACM0", uart, true},
        {"no identity elsewhere", byIdentity, "/dev/ttyACM1", std::nullopt, false},
        {"no USB identity elsewhere", byIdentity, "/dev/ttyS0", uart, false},
        {"stable path itself", byPath, "/dev/serial/by-id/usb-x", b, true},
        {"stable path's old node", byPath, "/dev/ttyACM0", a, false},
        {"stable path, no identity", byPath, "/dev/serial/by-id/usb-x", std::nullopt, true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(isSameDevice(c.target, c.path, c.candidate), c.same) << c.what;
}

// The board is flashed: it leaves the bus and comes back under another name, while
// another board plugged in meanwhile takes the old one.
TEST_F(SameDevice, BoardThatComesBackUnderAnotherNameIsFoundAndAnotherBoardIsNot)
{
    fake.addCdcAcm("ttyACM0", BoardA);
    // The target has to be taken while the board is present, since its identity is read from the
    // tree at this moment.
    const FollowTarget target = followTargetFor(fake.node("ttyACM0"), tree);
    ASSERT_EQ(target.by, FollowTarget::By::Identity);
    EXPECT_EQ(found(target), fake.node("ttyACM0"));

    fake.remove("ttyACM0");
    EXPECT_EQ(found(target), "(none)");
    fake.addCdcAcm("ttyACM0", BoardB); // another board takes the old name
    // The old path exists again, but both the search and the fallback to that path see a USB
    // identity with serial BBBB2222 instead of AAAA1111, so neither accepts it.
    EXPECT_EQ(found(target), "(none)");
    fake.addCdcAcm("ttyACM1", BoardA);
    // Both boards are listed now, and the serial picks the second node although the first has the
    // remembered path.
    EXPECT_EQ(found(target), fake.node("ttyACM1"));

    // Its class entry without a node (udev not yet done) is not somewhere to open.
    fake.remove("ttyACM1");
    fake.addCdcAcm("ttyACM2", BoardA);
    // Takes away the node alone and leaves the class entry, so the identity matches but exists()
    // fails.
    std::filesystem::remove(fake.node("ttyACM2"));
    EXPECT_EQ(found(target), "(none)");
}

TEST_F(SameDevice, NodeWithoutIdentityAtTheOldPathIsTaken)
{
    fake.addCdcAcm("ttyACM0", BoardA);
    const FollowTarget target = followTargetFor(fake.node("ttyACM0"), tree);
    fake.remove("ttyACM0");
    // The node is back before anything can say what it is.
    fake.addNode("ttyACM0");
    // No listed tty matches, so the fallback is what answers: the old path exists and, with no
    // identity to compare, equal paths are enough.
    EXPECT_EQ(found(target), fake.node("ttyACM0"));
}

TEST_F(SameDevice, StablePathIsFollowedWhereverItLeads)
{
    fake.addCdcAcm("ttyACM0", BoardA);
    fake.addByIdLink("usb-Raspberry_Pi_Pico_AAAA1111-if00", "ttyACM0");
    const std::string byId = fake.devRoot() + "/serial/by-id/usb-Raspberry_Pi_Pico_AAAA1111-if00";
    const FollowTarget target = followTargetFor(byId, tree);
    ASSERT_EQ(target.by, FollowTarget::By::Path);

    fake.remove("ttyACM0");
    // The link itself is still there; it counts as absent because stat() cannot reach a node
    // through it.
    EXPECT_EQ(found(target), "(none)"); // the link dangles
    std::filesystem::remove(byId);
    EXPECT_EQ(found(target), "(none)");
    fake.addCdcAcm("ttyACM0", BoardB); // another board's node under the old name: not it
    // A path target never looks at the old node's name, so a new ttyACM0 changes nothing while the
    // link is missing.
    EXPECT_EQ(found(target), "(none)");
    fake.addCdcAcm("ttyACM1", BoardA);
    fake.addByIdLink("usb-Raspberry_Pi_Pico_AAAA1111-if00", "ttyACM1");
    // The result is the link and not ttyACM1, so the next open goes through the stable name again.
    EXPECT_EQ(found(target), byId);
}

TEST_F(SameDevice, PseudoTerminalIsFollowedByItsPath)
{
    // A link of the user's own to a pseudo-terminal, re-pointed to another one: the
    // link's path is what counts.
    TestPty first, second;
    const std::string link = scratch + "/ttyV0";
    std::filesystem::create_symlink(first.path, link);
    const FollowTarget byLink = followTargetFor(link, tree);
    EXPECT_EQ(byLink.by, FollowTarget::By::Path);
    std::filesystem::remove(link);
    EXPECT_EQ(found(byLink), "(none)");
    std::filesystem::create_symlink(second.path, link);
    // The link now leads to another terminal and is still accepted, because a path target compares
    // no identity.
    EXPECT_EQ(found(byLink), link);

    const FollowTarget byNode = followTargetFor(first.path, tree);
    EXPECT_EQ(byNode.by, FollowTarget::By::Path);
    // Without a link the node's own path is kept, as a pseudo-terminal has no USB identity to
    // follow.
    EXPECT_EQ(found(byNode), first.path);
}

} // namespace
