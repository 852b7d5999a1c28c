"""Many simulated access points on one LAN, and one through a long life."""
