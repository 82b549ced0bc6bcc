function dropPoints(conn, key)
% Removes X from a server that may still be reached.
  if connectionOpen(conn)
    try
      reval(sprintf('if isappdata(0, ''%s''), rmappdata(0, ''%s''); end', key, key), conn);
    catch
    end
  end
end
