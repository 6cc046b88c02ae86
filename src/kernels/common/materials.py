"""The plastic state each material model starts from (the types themselves are constants.py's)."""

import taichi as ti

from common.constants import SAND


@ti.func
def neutral_plastic_state(material):
    """particle_Jp of an undeformed particle: sand keeps a log-strain correction (none is 0), every
    other model a volume ratio (none is 1). A fresh sand particle at 1 would count as dilated by a
    factor e and carry no load until compressed to about 37 % of its area."""
    value = 1.0
    if material == SAND:
        value = 0.0
    return value
