# The inventory reads UCI "wireless" with our own reader. ornapd takes every
# folder library whole, so the runtime must not come in a second time
# through this library's interface.
set_property(TARGET ornapd_inventory PROPERTY INTERFACE_LINK_LIBRARIES "")
list(APPEND ORNAPD_LIBS ornuci orntext)
