#pragma once
// The LUKS1 anti-forensic split: a key is spread over many random stripes joined by a hash
// diffusion, so wiping any one stripe destroys it.
#include <cstddef>
#include <cstdint>

// Replaces a block in place with its diffusion under one hash.
using TDiffuseFnc = void (*)(uint8_t* block, std::size_t size);

void DiffuseSHA1(uint8_t* block, std::size_t size);
void DiffuseSHA256(uint8_t* block, std::size_t size);
void DiffuseSHA512(uint8_t* block, std::size_t size);

// Material receives blockSize * stripes bytes; the random stripes come from OpenSSL's generator.
// False when the generator fails.
bool AFSplit(TDiffuseFnc diffuse, const uint8_t* key, uint8_t* material, std::size_t blockSize,
             uint32_t stripes);
// Key receives blockSize bytes rebuilt from blockSize * stripes bytes of material.
void AFMerge(TDiffuseFnc diffuse, const uint8_t* material, uint8_t* key, std::size_t blockSize, uint32_t stripes);
