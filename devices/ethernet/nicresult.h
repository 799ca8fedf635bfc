// Results of the card layers (both families): 0 is success.
#pragma once
#include <cstdint>

constexpr int32_t NIC_OK = 0;
constexpr int32_t NIC_ERR_FRAME_SIZE = -1;       // take limit below 60, or a send not mapped completely
constexpr int32_t NIC_ERR_TX_TIMEOUT = -2;       // transmit timeout, and any other send failure not listed
constexpr int32_t NIC_ERR_TX_COLLISIONS = -3;    // reclaim error or maximum collisions
constexpr int32_t NIC_ERR_TX_OTHER = -4;
constexpr int32_t NIC_ERR_RX_TIMEOUT = -5;       // no frame within the time limit
constexpr int32_t NIC_ERR_RX_OVERRUN = -6;       // 3C509 only
constexpr int32_t NIC_ERR_RUNT = -7;
constexpr int32_t NIC_ERR_ALIGNMENT = -8;
constexpr int32_t NIC_ERR_CRC = -9;
constexpr int32_t NIC_ERR_OVERSIZE = -10;
constexpr int32_t NIC_ERR_TRUNCATED = -11;       // the frame is longer than the caller's limit
constexpr int32_t NIC_ERR_MULTICAST_FULL = -12;
