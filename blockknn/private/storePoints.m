function ok = storePoints(conn, key, X)
% Leaves X on the server under KEY for the blocks that follow.
  ok = false;
  if ~connectionOpen(conn)
    return;
  end
  try
    reval(sprintf('setappdata(0, ''%s'', precv(sockets(1)));', key), conn);
    psend(X, conn);
    ok = true;
  catch
  end
end
