// What we seal opens with the openssl command, and what another program sealed
// opens with our functions: a path that shares no code with ours, both ways.
#include <gtest/gtest.h>

#include "tests/crypto/sealed_payload.h"
#include "tests/support/child_process.h"
#include "tests/support/hex.h"
#include "tests/support/log_capture.h"

namespace orb {
namespace {

using test::FromHex;
using test::ToHex;

// Runs openssl with `input` in the file IN of its directory; the content of its file OUT.
std::string Openssl(const test::TempDir& dir, std::vector<std::string> args,
                    const std::string& input) {
  EXPECT_TRUE(test::WriteFile(dir.path() + "/in", input));
  args.insert(args.begin(), "openssl");
  args.insert(args.end(), {"-in", dir.path() + "/in", "-out", dir.path() + "/out"});
  const test::CommandResult run = test::RunCommand(args);
  EXPECT_EQ(run.exit_code, 0) << args[1] << ": " << run.err;
  return test::ReadFileOrEmpty(dir.path() + "/out");
}

TEST(InteropTest, AnotherProgramOpensOurs) {
  const KeyPair own = NewP256();
  const test::TempDir dir;
  const std::string private_path = dir.path() + "/own.pem";
  const std::string ephemeral_path = dir.path() + "/peer.pem";
  ASSERT_TRUE(test::WriteFile(private_path, own.private_pem));
  for (const int32_t salgo : {kCbc, kGcm}) {
    for (const size_t bytes : {1u, 15u, 16u, 1000u, 4u << 20}) {
      SCOPED_TRACE(bytes);
      const std::string data = SomeData(bytes);
      const SealedPayload sealed = Seal(salgo, own.public_pem, data);
      EXPECT_EQ(sealed.data.size(), salgo == kCbc ? bytes / 16 * 16 + 16 : bytes);
      EXPECT_EQ(sealed.tag.size(), salgo == kCbc ? 0u : 16u);
      ASSERT_EQ(sealed.iv.size(), 16u);
      EXPECT_TRUE(Open(salgo, own.private_pem, sealed).data == data);
      ASSERT_TRUE(test::WriteFile(ephemeral_path, sealed.key));
      // The x-coordinate of the shared point is the key.
      const std::string secret = Openssl(
          dir, {"pkeyutl", "-derive", "-inkey", private_path, "-peerkey", ephemeral_path}, "");
      EXPECT_EQ(secret.size(), 32u);
      // GCM encrypts with the counter after the tag's own.
      const std::string iv =
          salgo == kCbc ? sealed.iv : sealed.iv.substr(0, 12) + std::string("\0\0\0\2", 4);
      const char* const cipher = salgo == kCbc ? "-aes-256-cbc" : "-aes-256-ctr";
      EXPECT_TRUE(Openssl(dir, {"enc", cipher, "-d", "-K", ToHex(secret), "-iv", ToHex(iv)},
                          sealed.data) == data);
    }
  }
}

constexpr char kPrivatePem[] =
    "-----BEGIN PRIVATE KEY-----\n"
    "MIGHAgEAMBMGByqGSM49AgEGCCqGSM49AwEHBG0wawIBAQQgmJUHsCB79AUlNVRS\n"
    "GxCamsYjPgaLNhPE2ypNwxU781ihRANCAAQQwJcn/fhFLGC0AAl7aqMcNTUrKIUD\n"
    "Gj2j6wzE3G3+Cb5orFfgDd/Dh1tlhZDK2b0hrBnZjzE2PDHBHMW8tsJf\n"
    "-----END PRIVATE KEY-----\n";
constexpr char kSenderPem[] =
    "-----BEGIN PUBLIC KEY-----\n"
    "MFkwEwYHKoZIzj0CAQYIKoZIzj0DAQcDQgAE7ya+6VZJ1QtIEJLIPm4TBV+uQt3M\n"
    "XNZ9Ayz50vBbM2yx/Gg4KvuwxPitlNC/Y4huzi70+JpDaoMwBiLhFY9Mtg==\n"
    "-----END PUBLIC KEY-----\n";

TEST(InteropTest, WeOpenWhatAnotherProgramSealed) {
  SealedPayload sealed;
  sealed.key = kSenderPem;
  sealed.iv = SomeData(16);
  sealed.data = FromHex(
      "94e3bf1682afd8e9906b870f57093855806255c5d454afbf3116975392bda1be1b0c8613f8868000d11a"
      "53907b3154513892df9a3ccdaab6055ec8893e8abf5b07b93af2264e50ff462a34e4b9999ecd11efa5fc"
      "f5c19093bc38fc906d13590dfdfc103f59a892b3618714a938a1079c");
  LogCapture log;
  EXPECT_EQ(Open(kCbc, kPrivatePem, sealed).data, SomeData(100));
  EXPECT_TRUE(log.Contains("created symmetric key string:0x2F 0x75 ")) << log.Dump();
  sealed.data = FromHex(
      "b800d713cc753ad10576713646f32650c86366ae925f78fe353fc4747f44d6639df610a92898635b5af9"
      "18e4c3a8527fa05c2cecda720c1ccd8afa5f612edeb812cfc32f6183e62bdb80dc125ac73a316c703e7d"
      "093c615584f77d34263ae45c0ca1e164");
  sealed.tag = FromHex("c96f63cc63f2a31e30d0428d34e57a97");
  EXPECT_EQ(Open(kGcm, kPrivatePem, sealed).data, SomeData(100));
}

}  // namespace
}  // namespace orb
