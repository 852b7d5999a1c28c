# ornapd takes every folder library whole; the runtime reached again through
# this library's interface would name it twice on ornapd's link line. Only
# our UCI reader (the rollback's setting in /etc/config/orn) comes with it.
set_property(TARGET ornapd_sac PROPERTY INTERFACE_LINK_LIBRARIES ornuci)
