// A key pair that only fuzz inputs use: the seeds are sealed with it.
#pragma once

namespace orb::fuzz {

inline constexpr char kPrivatePem[] = R"(-----BEGIN PRIVATE KEY-----
MIGHAgEAMBMGByqGSM49AgEGCCqGSM49AwEHBG0wawIBAQQgbNE8E94kGC80sRaW
ozXDIghxIMk0vAsYmJ2EaeBX7L+hRANCAATTiJz0xo0ssrWs5bji1EWnxzoK9auK
nwYxDgWdw9tguaxZylbgK1cEzbG3vwoZ4W736TPKDyAfyDIAiVNaWZ5I
-----END PRIVATE KEY-----
)";
inline constexpr char kPublicPem[] = R"(-----BEGIN PUBLIC KEY-----
MFkwEwYHKoZIzj0CAQYIKoZIzj0DAQcDQgAE04ic9MaNLLK1rOW44tRFp8c6CvWr
ip8GMQ4FncPbYLmsWcpW4CtXBM2xt78KGeFu9+kzyg8gH8gyAIlTWlmeSA==
-----END PUBLIC KEY-----
)";

}  // namespace orb::fuzz
