"""Installs, upgrades and removes the MSI under Wine, as an administrator would: the
scenario and what it checks are in msi_scenario.py."""
import unittest

from msi_scenario import MsiScenario


class Msi(MsiScenario, unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.set_up_scenario()
