"""Trigger module."""
import taichi as ti

CAPS = []

KERNELS = []
