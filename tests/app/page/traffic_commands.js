// The two traffic commands through the bridge, and a name that differs only in case.
return {
  all: await call("get_all_network_stats", {}),
  own: await call("get_network_stats"),
  wrongCase: await call("Get_Network_Stats"),
};
