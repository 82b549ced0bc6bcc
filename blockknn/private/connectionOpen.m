function open = connectionOpen(conn)
% True while the connection counts as open.
  try
    open = network_get_info(conn).open;
  catch
    open = false;
  end
end
