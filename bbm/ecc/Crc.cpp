#include "bbm/ecc/Crc.h"

namespace ecc {

std::uint32_t ReflectedCrc::Update(std::uint32_t reg, const std::uint8_t* data, std::size_t len) const {
    for (std::size_t i = 0; i < len; ++i) {
        reg = (reg >> 8) ^ m_table[(reg ^ data[i]) & 0xFFu];
    }
    return reg;
}

constexpr ReflectedCrc kCrc32Reflected(0xEDB88320u);

}  // namespace ecc
