#!/usr/bin/env python3
"""Writes deterministic stand-ins for the images the program carries.

The real FPGA configurations, controller firmware and loader are not part of
this repository. These stand-ins have the sizes, formats, name strings and
layout of the images of this release, so that everything that writes, checks
or simulates them behaves as with the real ones. To ship a real image, replace
its file under src/images/data/ (and its name string in the manifest) and
rebuild.

Usage: tools/make_stand_in_images.py [DATA_DIR]
"""
import hashlib
import os
import sys

PAGE = 256


def stream(seed, count):
    """Deterministic pseudo-random bytes."""
    out = bytearray()
    counter = 0
    while len(out) < count:
        out += hashlib.sha256(f"{seed}:{counter}".encode()).digest()
        counter += 1
    return bytes(out[:count])


def fpga_image(constant, size, used_pages, blank_pages=()):
    """Configuration data over the used pages, then 0xFF to the end.

    Every used page holds at least one byte other than 0xFF; pages listed in
    blank_pages stay 0xFF inside the configuration data, as real .rpd files
    have them."""
    data = bytearray(b"\xff" * size)
    body = bytearray(stream(constant, used_pages * PAGE))
    for page in range(used_pages):
        if page in blank_pages:
            body[page * PAGE:(page + 1) * PAGE] = b"\xff" * PAGE
        elif all(b == 0xFF for b in body[page * PAGE:(page + 1) * PAGE]):
            body[page * PAGE] = 0x00
    # The last used page is only partly filled, as configuration data rarely ends on a page.
    tail = (used_pages - 1) * PAGE
    body[tail + 100:tail + PAGE] = b"\xff" * (PAGE - 100)
    data[:len(body)] = body
    return bytes(data)


# constant, size, used pages, name string
FPGA = [
    ("Q4C_C1_REV11_AIO_RPD", 0xCA00, 0xCA00 // PAGE - 2, "Q4C_C1_12_06_2008"),
    ("Q4C_C2_REV13_AIO_RPD", 0x13600, 0x13600 // PAGE - 1, "Q4C_C2_17_03_2010"),
    ("Q4C_C3_REV15_AIO_RPD", 0x22900, 0x22900 // PAGE - 3, "Q4C_C3_21_09_2012"),
    ("Q4C_C3_REV16_AIO_RPD", 0x23300, 0x23300 // PAGE - 2, "Q4C_C3_21_09_2012"),
    ("RPDFILE_VELMARIN_SIM_ALLINONE_CI", 0x20000, 0x1A0, "CI_SIM_04_05_2006.rpd"),
    ("Q4S_C2_REV13_AIO_RPD", 0x13F00, 0x13F00 // PAGE - 1, "Q4S_C2_22_03_2010"),
    ("Q4S_C3_REV15_AIO_RPD", 0x22800, 0x22800 // PAGE - 2, "Q4S_C3_08_10_2012"),
    ("Q4S_C3_REV16_AIO_RPD", 0x21D00, 0x21D00 // PAGE - 2, "Q4S_C3_08_10_2012"),
    ("RPDFILE_VELMARIN_DA_CI", 0x20000, 0x190, "CI_DA_11_07_2006.rpd"),
    ("RPDFILE_VELMARIN_DA_CII", 0x20000, 0x1B8, "CII_DA_19_02_2009.rpd"),
    ("RPDFILE_VELMARIN_DA_CIII", 0x80000, 495, "CIII_DA_30_11_2012.rpd"),
    ("RPDFILE_VELMARIN_COUNT8_CI", 0x20000, 0x188, "CI_CT8_23_08_2006.rpd"),
    ("RPDFILE_VELMARIN_COUNT8_CII", 0x20000, 0x1B0, "CII_CT8_05_05_2009.rpd"),
    ("RPDFILE_VELMARIN_COUNT8_CIII", 0x80000, 495, "CIII_CT8_14_01_2013.rpd"),
    ("RPDFILE_VELMARIN_INKREMENTAL_CI", 0x20000, 0x184, "CI_INK_23_08_2006.rpd"),
    ("RPDFILE_VELMARIN_INKREMENTAL_CII", 0x20000, 0x1AC, "CII_INK_05_05_2009.rpd"),
    ("RPDFILE_VELMARIN_INKREMENTAL_CIII", 0x80000, 495, "CIII_INK_14_01_2013.rpd"),
    ("RPDFILE_VELMARIN_PCM_ALLINONE_CII", 0x20000, 0x1C0, "CII_PCM_16_06_2010.rpd"),
    ("Q4V_C3_REV16_AIO_RPD", 0x1F000, 0x1F000 // PAGE - 1, "Q4V_C3_14_05_2014.rpd"),
    ("Q4I_C3_REV16_AIO_RPD", 0x20F00, 0x20F00 // PAGE - 1, "Q4I_C3_02_10_2015.rpd"),
]

# constant, label, version, size, vendor, product, device, configuration
FIRMWARE = [
    ("PONTIX_Firmware_0_7_39", "V1", "0.7.39", 3877, 0x0547, 0x2131, 0x0000, 0x04),
    ("PONTIX_Firmware_0_8_52_SQ", "V2", "0.8.52sq", 5226, 0x6E2D, 0x1802, 0x0000, 0x04),
    ("PONTIX_Firmware_0_8_54_SQ", "V3", "0.8.54sq", 4854, 0x6E2D, 0x1802, 0x0000, 0x04),
]

MAX_RECORD = 1023  # ten bits of length


def c2_image(constant, size, vendor, product, device, config):
    """An EZ-USB C2 boot image: header, load records from address 0, and the
    final record that writes 0 to the CPU control register at 0xE600."""
    header = bytes([0xC2, vendor & 0xFF, vendor >> 8, product & 0xFF, product >> 8,
                    device & 0xFF, device >> 8, config])
    final = bytes([0x80, 0x01, 0xE6, 0x00, 0x00])
    room = size - len(header) - len(final)
    code = stream(constant, room)  # more than needed; records take from it
    records = bytearray()
    address = 0
    taken = 0
    while room > 0:
        length = min(MAX_RECORD, room - 4)
        if 0 < room - 4 - length < 5:  # leave no remainder too small for a record
            length -= 5
        records += bytes([length >> 8, length & 0xFF, address >> 8, address & 0xFF])
        records += code[taken:taken + length]
        taken += length
        address += length
        room -= 4 + length
    image = header + bytes(records) + final
    assert len(image) == size, (constant, len(image), size)
    return image


def loader_text():
    """Intel HEX text of the loader: 299 data records of 13 bytes (one of 14)
    in 31 address-contiguous runs covering 0x0000..0x0FA3, then the end record."""
    runs_records = [10] * 20 + [9] * 11
    gaps = [4] * 26 + [3] * 4
    code = stream("PONTIX_FlashHex", 3888)
    lines = []
    address = 0
    taken = 0
    first = True
    for run, records in enumerate(runs_records):
        for _ in range(records):
            length = 14 if first else 13
            first = False
            data = code[taken:taken + length]
            taken += length
            fields = bytes([length, address >> 8, address & 0xFF, 0x00]) + data
            checksum = (-sum(fields)) & 0xFF
            lines.append(":" + fields.hex().upper() + f"{checksum:02X}")
            address += length
        if run < len(gaps):
            address += gaps[run]
    assert taken == 3888 and address == 0x0FA4, (taken, hex(address))
    lines.append(":00000001FF")
    text = "".join(line + "\r\n" for line in lines)
    assert len(text) == 11676 and len(lines) == 300
    return text


def main():
    root = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..", "src", "images", "data")
    with open(os.path.join(root, "fpga_images.txt"), "w") as manifest:
        manifest.write("# constant file name-string\n")
        for constant, size, used, name in FPGA:
            blanks = () if size == 0x80000 else (used // 2,)
            with open(os.path.join(root, "fpga", constant + ".rpd"), "wb") as out:
                out.write(fpga_image(constant, size, used, blanks))
            manifest.write(f"{constant} fpga/{constant}.rpd {name}\n")
    with open(os.path.join(root, "controller_firmware.txt"), "w") as manifest:
        manifest.write("# constant file label version\n")
        for constant, label, version, size, vendor, product, device, config in FIRMWARE:
            with open(os.path.join(root, "firmware", constant + ".iic"), "wb") as out:
                out.write(c2_image(constant, size, vendor, product, device, config))
            manifest.write(f"{constant} firmware/{constant}.iic {label} {version}\n")
    with open(os.path.join(root, "loader", "PONTIX_FlashHex.hex"), "wb") as out:
        out.write(loader_text().encode("ascii"))


if __name__ == "__main__":
    main()
