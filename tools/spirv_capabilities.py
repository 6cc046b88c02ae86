"""Declares the SPIR-V capabilities that Taichi's subgroup operations need.

Taichi 1.7.4 emits subgroup instructions (OpGroupNonUniform*) without declaring the capabilities
they require, whatever the module's capability list says. A lenient driver runs such shaders; a
strict one refuses the pipeline, and the runtime then crashes at the first launch. Every shader of a
module archive is therefore rewritten with the missing OpCapability instructions, which belong
right after the five-word header.
"""

import struct
import zipfile

OP_CAPABILITY = 17
CAP_GROUP_NON_UNIFORM = 61
CAP_VOTE = 62
CAP_ARITHMETIC = 63
CAP_BALLOT = 64
CAP_SHUFFLE = 65
CAP_SHUFFLE_RELATIVE = 66
CAP_QUAD = 68


# Subgroup opcodes, as inclusive ranges, with the capabilities they need besides the basic one.
_SUBGROUP_OPCODES = [
    (333, 333, ()),  # Elect
    (334, 336, (CAP_VOTE,)),  # All, Any, AllEqual
    (337, 344, (CAP_BALLOT,)),  # Broadcast ... BallotFindMSB
    (345, 346, (CAP_SHUFFLE,)),  # Shuffle, ShuffleXor
    (347, 348, (CAP_SHUFFLE_RELATIVE,)),  # ShuffleUp, ShuffleDown
    (349, 364, (CAP_ARITHMETIC,)),  # IAdd ... LogicalXor
    (365, 366, (CAP_QUAD,)),  # QuadBroadcast, QuadSwap
]


def _required_by(opcode):
    """Capabilities a subgroup opcode needs besides the basic one; None for other opcodes."""
    for first, last, capabilities in _SUBGROUP_OPCODES:
        if first <= opcode <= last:
            return capabilities
    return None


def _words(spirv):
    return list(struct.unpack("<%dI" % (len(spirv) // 4), spirv))


def declare_missing_capabilities(spirv):
    """The shader with every capability its subgroup instructions need declared."""
    words = _words(spirv)
    declared, needed = set(), set()
    i = 5
    while i < len(words):
        count, opcode = words[i] >> 16, words[i] & 0xFFFF
        if count == 0:
            break  # malformed: leave the shader as it is
        if opcode == OP_CAPABILITY:
            declared.add(words[i + 1])
        extra = _required_by(opcode)
        if extra is not None:
            needed.add(CAP_GROUP_NON_UNIFORM)
            needed.update(extra)
        i += count
    missing = sorted(needed - declared)
    if not missing:
        return spirv
    inserted = []
    for capability in missing:
        inserted += [(2 << 16) | OP_CAPABILITY, capability]
    words = words[:5] + inserted + words[5:]
    return struct.pack("<%dI" % len(words), *words)


def patch_archive(path):
    """Rewrites every .spv of a module archive in place when it lacks capabilities."""
    with zipfile.ZipFile(path) as archive:
        entries = [(info, archive.read(info)) for info in archive.infolist()]
    patched = [
        (info, declare_missing_capabilities(data) if info.filename.endswith(".spv") else data)
        for info, data in entries
    ]
    if all(a is b for (_, a), (_, b) in zip(entries, patched)):
        return
    with zipfile.ZipFile(path, "w") as archive:
        for info, data in patched:
            archive.writestr(info, data)
