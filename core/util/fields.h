// Byte fields, bit sets, BCD and the media-flag rule of the block devices.
#pragma once
#include <cstddef>
#include <cstdint>

// The n-byte big-endian number that ends at *last (SCSI fields).
uint32_t GetBigEndian(const uint8_t* last, int n);
// Stores value big-endian in the n bytes ending at *last (low byte last).
void PutBigEndian(uint8_t* last, uint32_t value, int n);

// Bit n of a byte array is bit (n mod 8) of byte n / 8.
uint8_t* BitSet(uint8_t* bits, uint16_t n);
void BitClear(uint8_t* bits, uint16_t n);
int BitTest(const uint8_t* bits, uint16_t n);

// Writes the pattern count times, one after another.
void FillPattern(void* dest, const void* pattern, size_t patternLength, size_t count);

uint8_t BinaryToBcd(unsigned value);  // 0-99
unsigned BcdToBinary(uint8_t bcd);

// The flags a disk or tape unit keeps after a block request with this
// status and function.
void UpdateMediaFlags(uint16_t status, uint16_t function, uint32_t* online, uint32_t* writeLocked);

// '*' any run (also none), '?' any one character, others themselves (case
// matters).
bool WildcardMatch(const char* text, const char* pattern);
